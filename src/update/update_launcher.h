#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "update/update_result.h"

namespace korvela {

// The files whose digests make up the installed package's id, "#" standing for
// the running program itself.
inline constexpr const char* kPackageFileList = "#;clipwell;liblinkbook.so;ui/Index.kx";

// The installed package: `PackageId` from the digests of the package files (a
// missing file counts as an empty digest), `ReleaseDate` from the root attribute
// "ReleaseDate" of "update.xml" in the program folder (0 when absent or unreadable).
TUpdateResult GetLocalUpdateInfo(const std::filesystem::path& programFile = ProgramFile());

// Reads "yyyy-mm-dd", optionally followed by a time; nullopt for anything else.
std::optional<TDateTime> ParseReleaseDate(const std::string& text);

// True when `announced` is a different package released later than `local`.
bool IsNewerPackage(const TUpdateResult& announced, const TUpdateResult& local);

// The launches below start a program of the program folder and do not wait for
// it; they answer whether it could be started.

// "updater" <running program> <addresses joined by ";">.
bool RunUpdater(const std::vector<std::string>& urls, const std::filesystem::path& programFile = ProgramFile());
// "updater" <running program> "/w": installs a downloaded update, then restarts us.
bool RunUpdaterWait(const std::filesystem::path& programFile = ProgramFile());
// "installer" <url> and "/s" for mode 1, "/i" for mode 2.
bool RunInstaller(const std::string& url, int32_t mode, const std::filesystem::path& programFile = ProgramFile());

// The update check of an announcement: when it names a package (a date and an id)
// that is newer than the installed one, starts the update program with its
// addresses. Reads files only; safe on any thread. True when it started it.
bool StartUpdateWhenNewer(const TUpdateResult& announced, const std::filesystem::path& programFile = ProgramFile());

}  // namespace korvela
