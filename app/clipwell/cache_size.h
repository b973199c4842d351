#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace korvela::clipwell {

// The full size of a cache file as the cache index "cache.dat" beside it records
// it (group "FileSize", key = the cache file's name, value = bytes in decimal).
// nullopt when there is no index, no entry or no sound number.
std::optional<int64_t> RecordedFileSize(const std::filesystem::path& cacheFile);

// Whether the file is still short of that recorded size: its download goes on.
bool ShortOfRecordedSize(const std::filesystem::path& cacheFile);

}  // namespace korvela::clipwell
