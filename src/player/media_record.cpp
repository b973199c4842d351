/*
 * Packs a name and a value into one datagram for the media host link, unpacks received ones, and
 * gives the path of the host's socket. Both directions share one layout: a fixed record of two
 * zero-filled fields, followed by a tail only for a value too long for its field.
 */
#include "player/media_record.h"

#include <charconv>
#include <cstring>

#include "platform/folders.h"

namespace korvela {

std::optional<std::vector<char>> EncodeMediaRecord(std::string_view name, std::string_view value) {
  if (name.empty() || name.size() >= kRecordNameSize || value.size() > kMaxLongValue) return std::nullopt;
  if (name.find('\0') != std::string_view::npos || value.find('\0') != std::string_view::npos) return std::nullopt;
  // Strictly less, so a NUL is left to end the field: 255 bytes fit and give 276 bytes, while 256
  // bytes go to the tail and give 276 + 256 = 532.
  const bool fits = value.size() < kRecordValueSize;
  std::vector<char> out(kRecordSize + (fits ? 0 : value.size()), '\0');
  std::memcpy(out.data(), name.data(), name.size());
  if (fits) {
    std::memcpy(out.data() + kRecordNameSize, value.data(), value.size());
  } else {
    std::memcpy(out.data() + kRecordSize, value.data(), value.size());
  }
  return out;
}

std::optional<TMediaRecord> ParseMediaRecord(const void* data, size_t size) {
  if (data == nullptr || size < kRecordSize || size > kMaxDatagram) return std::nullopt;
  const char* bytes = static_cast<const char*>(data);
  const void* nameEnd = std::memchr(bytes, '\0', kRecordNameSize);
  const void* valueEnd = std::memchr(bytes + kRecordNameSize, '\0', kRecordValueSize);
  if (nameEnd == nullptr || valueEnd == nullptr || nameEnd == bytes) return std::nullopt;
  TMediaRecord record;
  record.Name.assign(bytes, static_cast<const char*>(nameEnd));
  if (size == kRecordSize) {
    record.Value.assign(bytes + kRecordNameSize, static_cast<const char*>(valueEnd));
    return record;
  }
  // A long value: whole in the tail, and the field empty.
  const char* tail = bytes + kRecordSize;
  const size_t tailSize = size - kRecordSize;
  // The encoder puts a value under 256 bytes in the field, so a shorter tail is malformed: 531
  // bytes in all are refused, 532 are the least a long value makes.
  if (valueEnd != bytes + kRecordNameSize || tailSize < kRecordValueSize) return std::nullopt;
  if (std::memchr(tail, '\0', tailSize) != nullptr) return std::nullopt;
  record.Value.assign(tail, tailSize);
  return record;
}

std::filesystem::path MediaHostEndpoint() {
  const std::filesystem::path folder = RuntimeFolder();
  if (folder.empty()) return {};
  return folder / "mediacenterapp.media";
}

}  // namespace korvela
