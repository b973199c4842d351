#pragma once

#include <cstdint>
#include <string>

namespace korvela {

// Result payloads, with no header, length or terminator: an integer as 4 bytes
// little-endian two's complement; a text as its UTF-16 code units, 2 bytes each,
// little-endian (nothing for an empty text).
std::string EncodeIntegerPayload(int32_t value);
// A byte that is not UTF-8 comes as U+FFFD; a NUL ends the text.
std::string EncodeStringPayload(const std::string& utf8);

// 0 when fewer than 4 bytes came.
int32_t DecodeIntegerPayload(const std::string& bytes);
// The text up to the first zero code unit; an odd last byte is dropped.
std::string DecodeStringPayload(const std::string& bytes);

}  // namespace korvela
