#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/int_text.h"  // ParseInt32: the records' numbers, exact

namespace korvela {

// The command record exchanged with the media host, in both directions:
// Name (20 bytes) and Value (256 bytes), each NUL-terminated text.
inline constexpr size_t kRecordNameSize = 20;
inline constexpr size_t kRecordValueSize = 256;
inline constexpr size_t kRecordSize = kRecordNameSize + kRecordValueSize;

// A value that does not fit the Value field (long paths, device lists) travels
// whole right after the 276-byte record, and the Value field is left empty: a
// reader that knows only the record then sees no value rather than a cut one
// (a cut path could name another file).
inline constexpr size_t kMaxLongValue = 64 * 1024;
inline constexpr size_t kMaxDatagram = kRecordSize + kMaxLongValue;

struct TMediaRecord {
  std::string Name;
  std::string Value;
};

// The datagram for a record; nullopt when the name does not fit its field or the
// value is longer than kMaxLongValue, or either holds a NUL byte.
std::optional<std::vector<char>> EncodeMediaRecord(std::string_view name, std::string_view value);

// Reads a datagram back; nullopt for anything malformed (short, unterminated
// fields, an empty name, a tail that is too long or holds a NUL).
std::optional<TMediaRecord> ParseMediaRecord(const void* data, size_t size);

// Where the media host listens: named after the host window's class and title
// ("mediacenterapp", "media") in the private runtime folder.
std::filesystem::path MediaHostEndpoint();

}  // namespace korvela
