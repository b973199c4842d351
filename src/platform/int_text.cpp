/*
 * Strips what the chosen mode permits, then leaves digits, '-' and range to from_chars, which
 * accepts neither a leading '+' nor blanks.
 */
#include "platform/int_text.h"

#include <charconv>

#include "platform/trim.h"

namespace korvela {

std::optional<int32_t> ParseInt32(std::string_view text, TIntText allowed) {
  if (allowed == TIntText::PlusAndBlanks) text = Trim(text, " \t");
  if (allowed != TIntText::Exact && !text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-') return std::nullopt;  // "+-7" is no number
  }
  if (text.empty()) return std::nullopt;
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops quietly at "x" in "12x", so the end is compared too.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace korvela
