/*
 * Converts setting values to their stored text and back. The text does not record its type, so
 * reading needs a sample value whose type decides how the text is parsed.
 */
#include "state/setting_value.h"

#include <charconv>
#include <cmath>

#include "platform/int_text.h"
#include "platform/trim.h"

namespace korvela {

std::optional<float> TextToSingle(std::string_view text) {
  text = Trim(text, " \t");
  // from_chars accepts no leading plus sign, so it is dropped first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  float value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, so "1.5x" is refused. from_chars also reads "inf" and "nan",
  // which the finite check turns away.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::string VariantToText(const TLumVariant& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(int32_t v) const { return std::to_string(v); }
    std::string operator()(bool v) const { return v ? "True" : "False"; }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(float v) const {
      char buf[32];
      // Without a precision, to_chars writes the fewest digits that read back as the same float.
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
      return ec == std::errc() ? std::string(buf, end) : std::string();
    }
  };
  return std::visit(Visitor{}, value);
}

std::optional<TLumVariant> TextToVariantLike(std::string_view text, const TLumVariant& like) {
  if (std::holds_alternative<int32_t>(like)) {
    if (auto v = ParseInt32(text, TIntText::PlusAndBlanks)) return TLumVariant(*v);
    return std::nullopt;
  }
  if (std::holds_alternative<float>(like)) {
    if (auto v = TextToSingle(text)) return TLumVariant(*v);
    return std::nullopt;
  }
  if (std::holds_alternative<bool>(like)) {
    // Only the first character counts and no blanks are skipped, so "1", "" and " True" all read
    // as false; a boolean never fails to convert.
    const bool yes = !text.empty() && (text[0] == 'T' || text[0] == 't' || text[0] == 'Y' || text[0] == 'y');
    return TLumVariant(yes);
  }
  if (std::holds_alternative<std::string>(like)) return TLumVariant(std::string(text));
  return std::nullopt;
}

}  // namespace korvela
