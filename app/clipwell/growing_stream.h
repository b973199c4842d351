#pragma once

#include <mpv/client.h>

#include <string>

namespace korvela::clipwell {

// A read-only stream for cache files that are still being filled: reads wait
// until the file has grown, and the stream ends only at the size that "cache.dat"
// records for it (mpv's own file stream would end the song at the first stall).
// While a read waits, mpv's cache runs dry and it pauses for cache.
inline constexpr const char* kGrowingProtocol = "kvgrow";

bool RegisterGrowingStream(mpv_handle* handle);

// The address under which mpv plays `path` through this stream.
std::string GrowingStreamUrl(const std::string& path);

}  // namespace korvela::clipwell
