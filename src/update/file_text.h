#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace korvela {

// The whole content of a file; nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file);

}  // namespace korvela
