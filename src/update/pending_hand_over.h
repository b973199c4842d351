#pragma once

#include <filesystem>

namespace korvela {

// At start: a downloaded update waits to be installed when "update.ini" in the
// program folder records state 2 and its "InfoFile" names an existing file there.
// Then starts the update program ("updater" beside `programFile`, with its path
// and "/w") and answers true: this process must end now. "update.ini" is only
// read; the hand-over is recorded in "update.handover" beside it, and a release
// already handed over once is not handed over again. When the update program is
// missing or cannot be run, or the hand-over cannot be recorded, answers false
// (start normally) and logs why.
bool HandOverPendingUpdate(const std::filesystem::path& programFolder, const std::filesystem::path& programFile);

}  // namespace korvela
