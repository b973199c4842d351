#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvela {

// An update's SQL script cut into the pieces that run: split at every ";" (the
// ";" dropped), each piece trimmed, empty pieces and pieces beginning with "//"
// dropped whole.
std::vector<std::string> SplitSqlScript(std::string_view text);

// Runs an update's SQL script. A piece "use <file>" binds the connection to that
// SQLite database (created when missing), named relative to the script's folder
// and refused outside the release folder; pieces before the first accepted "use"
// are skipped; a failing statement is skipped and the next one runs.
void RunSqlScript(const std::filesystem::path& releaseDir, const std::filesystem::path& scriptPath);

}  // namespace korvela
