/*
 * Builds the JSON texts that describe the running program: the versions of its files, the system
 * with its monitors, and the cache folder. The overloads without arguments gather the real paths,
 * os-release text and kernel names and pass them to the overloads that do the formatting. The
 * engine's name and version are the one state kept here, shared behind a mutex; they have to be
 * set before the file versions are asked for to show up there.
 */
#include "state/run_infos.h"

#include <sys/utsname.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/folders.h"
#include "state/json_text_writer.h"
#include "state/version_info.h"

namespace korvela {
namespace {

std::mutex engineMutex;
BrowserEngineInfo engineInfo;

// Strips one matching pair of quotes. The length check keeps a lone quote from matching itself as
// both ends.
std::string Unquote(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

std::string OsReleaseValue(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // The key must start the line and be followed by "=", so "NAME" does not match a
    // "PRETTY_NAME=" line. The first match wins.
    if (line.rfind(key + "=", 0) == 0) return Unquote(line.substr(key.size() + 1));
  }
  return {};
}

}  // namespace

void SetBrowserEngineInfo(BrowserEngineInfo info) {
  std::lock_guard lock(engineMutex);
  engineInfo = std::move(info);
}

BrowserEngineInfo GetBrowserEngineInfo() {
  std::lock_guard lock(engineMutex);
  return engineInfo;
}

std::string ExeInfosToJson(const std::filesystem::path& folder, const std::string& programFileName) {
  // One copy taken under the lock, so the name and version written below belong together.
  const BrowserEngineInfo engine = GetBrowserEngineInfo();
  JsonObjectWriter w(JsonEscape::Ascii);
  // A file that is missing or has no version still gets its key, with "" as the value.
  for (const char* name : {programFileName.c_str(), "clipwell", "liblinkbook.so"})
    w.String(name, FileVersionOf((folder / name).string()));
  w.String(engine.FileName, engine.Version);
  return w.Text();
}

std::string ExeInfosToJson() { return ExeInfosToJson(ProgramFolder(), ProgramFile().filename().string()); }

std::string OsDescription(const std::string& osRelease, const std::string& kernelRelease, const std::string& machine) {
  std::string name = OsReleaseValue(osRelease, "PRETTY_NAME");
  if (name.empty()) name = OsReleaseValue(osRelease, "NAME");
  if (name.empty()) name = "Linux";
  int major = 0, minor = 0, build = 0;
  // Parts that do not parse stay 0: "6.1.0-18-amd64" gives 6, 1, 0 and "6.1" gives build 0.
  std::sscanf(kernelRelease.c_str(), "%d.%d.%d", &major, &minor, &build);
  // "x86_64" and "aarch64" carry the digits; s390x is 64-bit without them.
  const bool is64 = machine.find("64") != std::string::npos || machine == "s390x";
  char buf[512];
  std::snprintf(buf, sizeof buf, "%s (Version %d.%d, Build %d, %s)", name.c_str(), major, minor, build,
                is64 ? "64-bit Edition" : "32-bit Edition");
  return buf;
}

std::string OsDescription() {
  std::ifstream in("/etc/os-release");
  std::stringstream text;
  // If the file cannot be opened the text stays empty, and the name falls back to "Linux".
  text << in.rdbuf();
  utsname u{};
  uname(&u);
  return OsDescription(text.str(), u.release, u.machine);
}

std::string EnvInfosToJson(const IScreenInfo& screen) {
  std::string resolution;
  for (const MonitorRect& m : screen.Monitors()) {
    if (!resolution.empty()) resolution += ';';
    resolution += std::to_string(m.width) + "*" + std::to_string(m.height);
  }
  return JsonObjectWriter(JsonEscape::Plain)
      .String("Os", OsDescription())
      .String("MonitorCount", std::to_string(screen.MonitorCount()))
      .String("Resolution", resolution)
      .Text();
}

std::string PlayerInfosToJson(const std::string& cacheDir) {
  return JsonObjectWriter(JsonEscape::Plain).String("CacheDir", cacheDir).Text();
}

}  // namespace korvela
