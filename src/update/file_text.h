#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvela {

// The whole content of a file; nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file);

// Replace `file` so that a reader (or a crash) sees either the old or the new
// content, and the new content is on disk when they return. The file keeps its
// permissions; a new one gets `mode`. False on any error; the old file then stays.
// Renaming over the old file also works while it is a running program.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view content, unsigned mode = 0644);
bool ReplaceFileWithCopy(const std::filesystem::path& file, const std::filesystem::path& source, unsigned mode);

}  // namespace korvela
