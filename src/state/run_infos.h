#pragma once

#include <filesystem>
#include <string>

#include "platform/screen_info.h"

namespace korvela {

// The browser engine's library, named in the run information with its version.
// The shell sets the version it was built against; below the shell it stays as is.
struct BrowserEngineInfo {
  std::string FileName = "libwebkit2gtk-4.1.so.0";
  std::string Version;
};
void SetBrowserEngineInfo(BrowserEngineInfo info);
BrowserEngineInfo GetBrowserEngineInfo();

// {"<program>":"<FileVersion>","clipwell":...,"liblinkbook.so":...,"<engine>":...}
// with each companion file's version from the program folder (escaping writer).
std::string ExeInfosToJson(const std::filesystem::path& programFolder, const std::string& programFileName);
std::string ExeInfosToJson();

// {"Os":...,"MonitorCount":"n","Resolution":"w*h;w*h"} (plain writer).
std::string EnvInfosToJson(const IScreenInfo& screen);

// {"CacheDir":...} (plain writer).
std::string PlayerInfosToJson(const std::string& cacheDir);

// "Debian GNU/Linux 12 (bookworm) (Version 6.1, Build 0, 64-bit Edition)" from the
// os-release text and the kernel's release and machine names.
std::string OsDescription(const std::string& osReleaseText, const std::string& kernelRelease,
                          const std::string& machine);
std::string OsDescription();

}  // namespace korvela
