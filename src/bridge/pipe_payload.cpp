#include "bridge/pipe_payload.h"

#include <glib.h>

#include <vector>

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

std::string EncodeStringPayload(const std::string& utf8) {
  if (utf8.empty()) return {};
  glong written = 0;
  // Invalid UTF-8 cannot be converted as a whole; keep the valid part in front of it.
  const char* end = nullptr;
  g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), &end);
  gunichar2* units = g_utf8_to_utf16(utf8.data(), end - utf8.data(), nullptr, &written, nullptr);
  std::string out;
  if (units == nullptr) return out;
  out.resize(static_cast<size_t>(written) * 2);
  for (glong i = 0; i < written; ++i) {
    out[2 * i] = static_cast<char>(units[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>(units[i] >> 8);
  }
  g_free(units);
  return out;
}

std::string DecodeStringPayload(const std::string& bytes) {
  std::vector<gunichar2> units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto unit = static_cast<gunichar2>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8));
    if (unit == 0) break;
    units.push_back(unit);
  }
  if (units.empty()) return {};
  glong read = 0;
  glong written = 0;
  gchar* text = g_utf16_to_utf8(units.data(), static_cast<glong>(units.size()), &read, &written, nullptr);
  if (text == nullptr) {
    // A broken surrogate: keep the text in front of it.
    text = g_utf16_to_utf8(units.data(), read, nullptr, &written, nullptr);
    if (text == nullptr) return {};
  }
  std::string out(text, static_cast<size_t>(written));
  g_free(text);
  return out;
}

}  // namespace korvela
