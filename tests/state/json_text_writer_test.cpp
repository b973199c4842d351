/*
 * Pins down the exact text that the JSON helpers produce, for string quoting in both modes and for
 * objects and arrays built piece by piece. Results are compared byte for byte, so blanks, the case
 * of hex digits and member order all matter, not just whether the text parses.
 */
#include "state/json_text_writer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace korvela {
namespace {

// The slash is escaped too, hex digits are upper case, and 0x7F passes unescaped because it is
// still ASCII.
TEST(JsonTextWriter, EscapingWriterIsPureAscii) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\"b\\c/d", R"("a\"b\\c\/d")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"\x01\x1f\x7f", "\"\\u0001\\u001F\x7f\""},
      {"张三", R"("\u5F20\u4E09")"},
      {"é", R"("\u00E9")"},
      {"\xF0\x9F\x8E\xA4", R"("\uD83C\uDFA4")"},  // a character beyond 16 bits as its two UTF-16 units
      {"\xFF", R"("\uFFFD")"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonQuote(c.in, JsonEscape::Ascii), c.out) << c.in;
}

TEST(JsonTextWriter, PlainWriterKeepsCharacters) {
  EXPECT_EQ(JsonQuote("张/三 \"q\"", JsonEscape::Plain), "\"张/三 \\\"q\\\"\"");
  EXPECT_EQ(JsonQuote("a\\b\n", JsonEscape::Plain), R"("a\\b\n")");
  // Bytes that are not UTF-8 become U+FFFD; the text around them is kept.
  EXPECT_EQ(JsonQuote("a\xff张\xe5\x8b", JsonEscape::Plain), "\"a\xEF\xBF\xBD张\xEF\xBF\xBD\xEF\xBF\xBD\"");
  // A replacement character already in the input is valid UTF-8 and passes through once,
  // unchanged.
  EXPECT_EQ(JsonQuote("\xEF\xBF\xBD", JsonEscape::Plain), "\"\xEF\xBF\xBD\"");
}

TEST(JsonTextWriter, ObjectsKeepMemberOrderWithoutBlanks) {
  const std::string inner = JsonObjectWriter().Integer("VipId", 0).String("VipName", "").Text();
  // Raw inserts its text unquoted, so it must already be valid JSON, as the finished inner object
  // is.
  const std::string text = JsonObjectWriter()
                               .Integer("UserId", 12)
                               .String("NickName", "歌")
                               .Raw("Vip", inner)
                               .Boolean("On", true)
                               .Raw("List", JsonArrayText({}))
                               .Text();
  EXPECT_EQ(text, R"({"UserId":12,"NickName":"\u6B4C","Vip":{"VipId":0,"VipName":""},"On":true,"List":[]})");
  // Parsing back shows that the escaped name still stands for the same character.
  EXPECT_EQ(nlohmann::json::parse(text)["NickName"], "歌");
  EXPECT_EQ(JsonObjectWriter().Text(), "{}");
  EXPECT_EQ(JsonArrayText({"1", "{}"}), "[1,{}]");
}

}  // namespace
}  // namespace korvela
