#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace korvela {

// One value for a placeholder of a script line: an integer for "%d", a number
// for "%g", a text for "%s".
class TScriptArg {
 public:
  TScriptArg(bool value) : value_(int64_t{value ? 1 : 0}) {}
  template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  TScriptArg(T value) : value_(static_cast<int64_t>(value)) {}
  template <typename T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
  TScriptArg(T value) : value_(static_cast<int64_t>(value)) {}
  TScriptArg(double value) : value_(value) {}
  TScriptArg(std::string value) : value_(std::move(value)) {}
  TScriptArg(std::string_view value) : value_(std::string(value)) {}
  TScriptArg(const char* value) : value_(std::string(value)) {}

  const std::variant<int64_t, double, std::string>& Value() const { return value_; }

 private:
  std::variant<int64_t, double, std::string> value_;
};

// Builds one script line from `format`, filling its placeholders in order:
// "%d" an integer (a boolean as 0 or 1, an enumeration as its ordinal), "%g" a
// number in the general format (FormatGeneral), "%s" a text as it is, "%%" a
// percent sign. A "%s" standing directly inside double quotes ("\"%s\"") is a
// script string, so its text is escaped (JsStringEscape) and always arrives
// whole, whatever quotes, backslashes or line breaks it holds. A missing
// argument writes nothing.
std::string FormatScript(std::string_view format, const std::vector<TScriptArg>& args);

// `value` in the general format: the shortest form with up to 15 significant
// digits and no trailing zeros; fixed notation unless the magnitude is below
// 0.00001 or needs more than 15 integer digits, then "1.5E-6" / "1E20"; a full
// stop as decimal separator. NaN and the infinities as the script spells them.
std::string FormatGeneral(double value);

// `text` (UTF-8) as the inside of a double-quoted script string: the quote, the
// backslash, control characters, U+2028 and U+2029 are escaped; bytes that are
// not UTF-8 become U+FFFD, since a line that is not UTF-8 does not run at all.
std::string JsStringEscape(std::string_view text);

}  // namespace korvela
