#pragma once

#include <filesystem>
#include <string>

namespace korvela {

// MD5 (RFC 1321) of a file's bytes as 32 lower-case hex digits; "" when the file
// cannot be read.
std::string FileMD5(const std::filesystem::path& fileName);

}  // namespace korvela
