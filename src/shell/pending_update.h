#pragma once

#include <filesystem>

namespace korvela {

// Reads section "Update" of "update.ini" in the program folder: with "State" 2
// and "InfoFile" naming an existing file in that folder, starts the update
// program and answers true (this process must end now). The file is only read.
bool CheckPendingUpdate(const std::filesystem::path& programFolder, const std::filesystem::path& programFile);

// Starts "updater" from the program folder with the program's full path and
// "/w", detached and not waited for; a failed start is not reported.
void RunUpdaterWait(const std::filesystem::path& programFolder, const std::filesystem::path& programFile);

}  // namespace korvela
