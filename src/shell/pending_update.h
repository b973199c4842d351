#pragma once

#include <filesystem>

namespace korvela {

// The start-up's check for a downloaded update (`HandOverPendingUpdate`): true
// when the update program was started to install it and this process must end now.
bool CheckPendingUpdate(const std::filesystem::path& programFolder, const std::filesystem::path& programFile);

}  // namespace korvela
