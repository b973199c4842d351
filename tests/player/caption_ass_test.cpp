// The caption's ASS text: what a title holds is shown, never taken as markup.
#include "caption_ass.h"

#include <gtest/gtest.h>

namespace korvela::clipwell {
namespace {

TEST(CaptionAss, TitlesShowLiterallyAndLinesBreakOnlyWhereTheCaptionSays) {
  const struct {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"Plain – 歌手", "Plain – 歌手"},       {"{\\b1}bold?", "\\{\\\u2060b1\\}bold?"},
      {"a\\Nb \\h", "a\\\u2060Nb \\\u2060h"}, {"end\\", "end\\\u2060"},
      {"two\nlines\r", "two lines "},
  };
  for (const auto& c : cases) EXPECT_EQ(AssEscape(c.text), c.escaped) << c.text;
}

TEST(CaptionAss, EventsHoldEachLineEscapedOnABoxAroundTheText) {
  EXPECT_EQ(CaptionText(""), "");
  EXPECT_EQ(CaptionText("\n"), "");
  EXPECT_EQ(CaptionEvents("", TCaptionBounds{1, 2, 3, 4}), "");
  const std::string text = CaptionText("{\\i1}Song – Singer\nNext: {x}\n");
  EXPECT_NE(text.find("\\{\\\u2060i1\\}Song – Singer\\N"), std::string::npos) << text;
  EXPECT_NE(text.find("Next: \\{x\\}"), std::string::npos) << text;
  EXPECT_EQ(text.find("\\N", text.find("Next")), std::string::npos) << "no break after the last line";

  // Two events: the box, drawn as a shape, then the text.
  const std::string measured = CaptionEvents("{\\i1}Song – Singer\nNext: {x}", TCaptionBounds{48, 900, 700, 1032});
  const size_t split = measured.find('\n');
  ASSERT_NE(split, std::string::npos);
  EXPECT_EQ(measured.substr(split + 1), CaptionText("{\\i1}Song – Singer\nNext: {x}"));
  // The box reaches past the text on every side by the same padding.
  EXPECT_NE(measured.find("\\pos(24,876)"), std::string::npos) << measured;
  EXPECT_NE(measured.find("\\p1}m 0 0 l 700 0 700 180 0 180{\\p0}"), std::string::npos) << measured;

  // Unmeasured, a band across the bottom, taller for more lines.
  auto bandTop = [](const std::string& e) { return std::stoi(e.substr(e.find("\\pos(0,") + 7)); };
  EXPECT_LT(bandTop(CaptionEvents("a\nb\nc", std::nullopt)), bandTop(CaptionEvents("a\nb", std::nullopt)));
  EXPECT_LT(bandTop(CaptionEvents("a\nb", std::nullopt)), bandTop(CaptionEvents("a", std::nullopt)));
  EXPECT_NE(CaptionEvents("a", std::nullopt).find("l 20000 0 20000"), std::string::npos);
}

}  // namespace
}  // namespace korvela::clipwell
