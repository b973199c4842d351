/*
 * Converts between plain content and the scrambled form with its fixed header; both directions use
 * the build's key byte, so files must be read with the key they were written with.
 */
#include "shell/kx_format.h"

#include <algorithm>

#ifndef KORVELA_KX_KEY
#error "KORVELA_KX_KEY (the scrambling key byte) comes from the build"
#endif

namespace korvela {

uint8_t KxKeyByte() { return static_cast<uint8_t>(KORVELA_KX_KEY); }

bool IsScrambledExtension(std::string_view extension) { return extension == ".kx" || extension == ".dat"; }

std::string ScrambleContent(std::string_view content, std::string_view innerExtension) {
  const size_t n = std::min<size_t>(innerExtension.size(), 8);
  // For ".html" byte 0 holds 5, bytes 1 to 5 the extension, bytes 6 to 8 stay zero, and content
  // starts at byte 9.
  std::string out(kKxHeaderSize, '\0');
  out[0] = static_cast<char>(n);
  std::copy_n(innerExtension.begin(), n, out.begin() + 1);
  out.reserve(kKxHeaderSize + content.size());
  const char key = static_cast<char>(KxKeyByte());
  for (char c : content) out.push_back(static_cast<char>(c ^ key));
  return out;
}

UnscrambledContent UnscrambleContent(std::string_view file) {
  UnscrambledContent out;
  if (!file.empty()) {
    const size_t n = std::min<size_t>(static_cast<unsigned char>(file[0]), 8);
    // The length is also cut to what the file holds: 3 bytes claiming 5 characters yield 2.
    const std::string_view stored = file.substr(1, std::min(n, file.size() - 1));
    // The significant characters stop at the first filler byte, if any.
    out.innerExtension.assign(stored.begin(), std::find(stored.begin(), stored.end(), '\0'));
  }
  if (file.size() > kKxHeaderSize) {
    out.content.assign(file.substr(kKxHeaderSize));
    const char key = static_cast<char>(KxKeyByte());
    // Exclusive-or with the same key undoes itself.
    for (char& c : out.content) c = static_cast<char>(c ^ key);
  }
  return out;
}

}  // namespace korvela
