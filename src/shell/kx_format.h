#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvela {

// Scrambled page and data files (".kx", ".dat"): one byte with the length of the
// inner extension (0..8), 8 bytes of that extension (filler after it), then the
// content with every byte combined with the key byte by exclusive-or.
inline constexpr size_t kKxHeaderSize = 9;
uint8_t KxKeyByte();

// Whether a file with this extension (".kx", ".dat"; exact case) is stored scrambled.
bool IsScrambledExtension(std::string_view extension);

std::string ScrambleContent(std::string_view content, std::string_view innerExtension);

struct UnscrambledContent {
  std::string innerExtension;  // as stored (at most 8 characters)
  std::string content;
};
// Any input yields a result: a short file gives what its bytes allow.
UnscrambledContent UnscrambleContent(std::string_view file);

}  // namespace korvela
