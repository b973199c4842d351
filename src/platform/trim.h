#pragma once

#include <string_view>

namespace korvela {

// Space, tab, carriage return, line feed, form feed and vertical tab.
inline constexpr std::string_view kBlanks = " \t\r\n\f\v";

// `text` without the characters of `blanks` at either end.
constexpr std::string_view Trim(std::string_view text, std::string_view blanks = kBlanks) {
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace korvela
