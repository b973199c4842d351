#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace korvela {

// "cache.dat" of a cache folder: section "FileSize", one key per cache file name
// holding the full size of that remote file.
inline constexpr const char* kCacheIndexFileName = "cache.dat";

// The size recorded for `cacheFileName`; 0 when missing or unreadable.
int64_t ReadCacheIndexSize(const std::filesystem::path& folder, const std::string& cacheFileName);

// Records `size` for `cacheFileName`. The file is replaced in one step (written
// aside, then renamed), so a crash never leaves a torn index. False on failure.
bool WriteCacheIndexSize(const std::filesystem::path& folder, const std::string& cacheFileName, int64_t size);

// Moves the size recorded for `from` to `to`, in one replacement of the file. False
// on failure or when `from` has no size.
bool MoveCacheIndexSize(const std::filesystem::path& folder, const std::string& from, const std::string& to);

}  // namespace korvela
