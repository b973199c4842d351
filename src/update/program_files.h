#pragma once

#include <array>
#include <string_view>

namespace korvela {

// The update's own files in the program folder.
inline constexpr const char* kUpdateIniName = "update.ini";
// The description of the installed release: the version check reads its date.
inline constexpr const char* kInstalledInfoName = "update.xml";
// The description of the release being installed; it takes the installed one's
// place only once the install has succeeded, so a failed one is offered again.
inline constexpr const char* kPendingInfoName = "update.pending.xml";
// The main program's record of the downloaded release it handed over to the update
// program, so that one the update program could not install is not handed over again.
inline constexpr const char* kHandOverName = "update.handover";

// Files of the program folder that belong to the program and its updates, never to
// a package: the clean-up after an update keeps them whatever the description lists.
inline constexpr std::array<std::string_view, 6> kProgramOwnFiles = {
    "ikx.dat",        // the play database: the user's queue and history
    "linkbook.conf",  // the service's address
    kUpdateIniName,  kInstalledInfoName, kPendingInfoName, kHandOverName,
};

// True when `name`, relative to the program folder with "/" between its parts, is
// one of them or a file SQLite keeps beside one under its name and a "-"
// ("ikx.dat-journal", "ikx.dat-wal").
inline bool IsProgramOwnFile(std::string_view name) {
  for (std::string_view own : kProgramOwnFiles)
    if (name.starts_with(own) && (name.size() == own.size() || name[own.size()] == '-')) return true;
  return false;
}

}  // namespace korvela
