#pragma once

#include <filesystem>

namespace korvela {

// At start: a downloaded update waits to be installed when "update.ini" in the
// program folder records state 2 and its "InfoFile" names an existing file there.
// Then starts the update program ("updater" beside `programFile`, with its path
// and "/w") and answers true: this process must end now. The file is only read.
bool HandOverPendingUpdate(const std::filesystem::path& programFolder, const std::filesystem::path& programFile);

}  // namespace korvela
