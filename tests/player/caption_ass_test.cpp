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
      {"Plain – 歌手", "Plain – 歌手"},
      {"{\\b1}bold?", "\\{\\\xE2\x81\xA0" "b1\\}bold?"},
      {"a\\Nb \\h", "a\\\xE2\x81\xA0" "Nb \\\xE2\x81\xA0" "h"},
      {"end\\", "end\\\xE2\x81\xA0"},
      {"two\nlines\r", "two lines "},
  };
  for (const auto& c : cases) EXPECT_EQ(AssEscape(c.text), c.escaped) << c.text;
}

TEST(CaptionAss, EventsHoldEachLineEscapedAfterTheBand) {
  EXPECT_EQ(CaptionEvents(""), "");
  EXPECT_EQ(CaptionEvents("\n"), "");
  const std::string events = CaptionEvents("{\\i1}Song – Singer\nNext: {x}\n");
  // Two events: the band, drawn as a shape, then the text.
  const size_t split = events.find('\n');
  ASSERT_NE(split, std::string::npos);
  EXPECT_NE(events.find("\\p1}m ", 0), std::string::npos);
  EXPECT_EQ(events.find('\n', split + 1), std::string::npos);
  const std::string text = events.substr(split + 1);
  EXPECT_NE(text.find("\\{\\\xE2\x81\xA0i1\\}Song – Singer\\N"), std::string::npos) << text;
  EXPECT_NE(text.find("Next: \\{x\\}"), std::string::npos) << text;
  EXPECT_EQ(text.find("\\N", text.find("Next"))  , std::string::npos) << "no break after the last line";
  // A third line makes the band taller: its top moves up.
  auto bandTop = [](const std::string& e) { return std::stoi(e.substr(e.find("\\pos(0,") + 7)); };
  EXPECT_LT(bandTop(CaptionEvents("a\nb\nc")), bandTop(CaptionEvents("a\nb")));
  EXPECT_LT(bandTop(CaptionEvents("a\nb")), bandTop(CaptionEvents("a")));
}

}  // namespace
}  // namespace korvela::clipwell
