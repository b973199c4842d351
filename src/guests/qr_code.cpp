#include "guests/qr_code.h"

#include <qrencode.h>

#include <memory>

namespace korvela {

std::vector<std::string> QrRows(const std::string& text) {
  // Level M: a phone reads it off a TV across the room, and a short address stays small.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M),
                                                       QRcode_free);
  std::vector<std::string> rows;
  if (!code) return rows;
  for (int y = 0; y < code->width; ++y) {
    std::string row(static_cast<size_t>(code->width), '0');
    for (int x = 0; x < code->width; ++x)
      if (code->data[y * code->width + x] & 1) row[static_cast<size_t>(x)] = '1';
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace korvela
