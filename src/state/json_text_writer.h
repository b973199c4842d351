#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvela {

// How strings are escaped in written JSON.
//  Ascii: pure ASCII output; \" \\ \/ \b \t \n \f \r, and every other character
//         below 32 or above 127 as \u with four upper-case hex digits (UTF-16 units).
//  Plain: characters stay as they are; only what would break the JSON text is
//         escaped (the quote, the backslash and control characters), and a byte
//         that is not valid UTF-8 becomes U+FFFD.
enum class JsonEscape { Ascii, Plain };

// `text` (UTF-8) as a quoted JSON string.
std::string JsonQuote(std::string_view text, JsonEscape mode);

// Builds one JSON object member by member, in call order, with no blanks.
class JsonObjectWriter {
 public:
  explicit JsonObjectWriter(JsonEscape mode = JsonEscape::Ascii) : mode_(mode) {}

  JsonObjectWriter& String(std::string_view name, std::string_view value);
  JsonObjectWriter& Integer(std::string_view name, int64_t value);
  JsonObjectWriter& Boolean(std::string_view name, bool value);
  // A value already written as JSON text (a nested object or an array).
  JsonObjectWriter& Raw(std::string_view name, std::string_view json);

  std::string Text() const { return text_ + "}"; }

 private:
  void Name(std::string_view name);

  JsonEscape mode_;
  std::string text_ = "{";
};

// "[e1,e2,...]" of element texts already written as JSON; "[]" when empty.
std::string JsonArrayText(const std::vector<std::string>& elements);

}  // namespace korvela
