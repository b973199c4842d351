#include "bridge/pipe_payload.h"

#include "platform/utf8_decode.h"

namespace korvela {

std::string EncodeIntegerPayload(int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
  return out;
}

int32_t DecodeIntegerPayload(const std::string& bytes) {
  if (bytes.size() < 4) return 0;
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return static_cast<int32_t>(u);
}

// The conversions are written out rather than left to GLib's: every text result
// of a page call goes through both, and direct loops into a buffer of the largest
// size the result can have cost a fraction.

namespace {

bool IsSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

char* PutUnit(char* out, uint32_t unit) {
  out[0] = static_cast<char>(unit & 0xFF);
  out[1] = static_cast<char>(unit >> 8);
  return out + 2;
}

char* PutUtf8(char* out, uint32_t c) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace

std::string EncodeStringPayload(const std::string& utf8) {
  std::string out(utf8.size() * 2, '\0');  // each byte gives at most one unit
  char* o = out.data();
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      if (lead == 0) break;  // the reader's text ends at a zero unit anyway
      o = PutUnit(o, lead);
      ++i;
      continue;
    }
    // Bytes that are not UTF-8 (a folder's or a sound card's name in another
    // encoding) come as U+FFFD, as the JSON writer gives them; the rest still comes.
    const char32_t c = NextCodePoint(utf8, i);
    if (c >= 0x10000) {
      o = PutUnit(o, 0xD800 | ((c - 0x10000) >> 10));
      o = PutUnit(o, 0xDC00 | ((c - 0x10000) & 0x3FF));
    } else {
      o = PutUnit(o, c);
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

std::string DecodeStringPayload(const std::string& bytes) {
  const size_t count = bytes.size() / 2;  // an odd last byte is no unit
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  auto unit = [b](size_t i) { return static_cast<uint32_t>(b[2 * i] | (b[2 * i + 1] << 8)); };
  std::string out(count * 3, '\0');  // a unit gives at most three bytes, a pair four
  char* o = out.data();
  // The text ends at a zero unit; a broken surrogate ends it too, keeping what came before.
  for (size_t i = 0; i < count; ++i) {
    uint32_t c = unit(i);
    if (c == 0) break;
    if (c >= 0xD800 && c <= 0xDBFF) {
      const uint32_t low = i + 1 < count ? unit(i + 1) : 0;
      if (low < 0xDC00 || low > 0xDFFF) break;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (IsSurrogate(c)) {
      break;
    }
    o = PutUtf8(o, c);
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

}  // namespace korvela
