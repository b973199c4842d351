#pragma once

#include <filesystem>

namespace korvela {

// Reads section "Update" of "update.ini" in the program folder: with "State" 2
// and "InfoFile" naming an existing file in that folder, starts the update
// program ("updater" beside `programFile`, with its path and "/w") and answers
// true (this process must end now). The file is only read.
bool CheckPendingUpdate(const std::filesystem::path& programFolder, const std::filesystem::path& programFile);

}  // namespace korvela
