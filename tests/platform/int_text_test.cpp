/*
 * Runs one table of texts through the three strictness levels of the 32-bit integer reader, where
 * an empty optional means refused.
 */
#include "platform/int_text.h"

#include <gtest/gtest.h>

namespace korvela {
namespace {

TEST(IntText, EachReaderTakesItsOwnExtrasAndNothingMore) {
  const std::optional<int32_t> none;
  const struct {
    const char* text;
    // Expected result per level: "+7" needs at least PlusSign, " +7 " needs PlusAndBlanks. A tab
    // counts as a blank but a newline does not, and 2147483648, one above the maximum, is refused
    // rather than wrapped.
    std::optional<int32_t> exact, plus, blanks;
  } cases[] = {
      {"42", 42, 42, 42},        {"-2147483648", INT32_MIN, INT32_MIN, INT32_MIN},
      {"+7", none, 7, 7},        {" 7\t", none, none, 7},
      {" +7 ", none, none, 7},   {"7\n", none, none, none},
      {"+-7", none, none, none}, {"2147483648", none, none, none},
      {"1.0", none, none, none}, {"0x1f", none, none, none},
      {"", none, none, none},    {" ", none, none, none},
      {"+", none, none, none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseInt32(c.text), c.exact) << '"' << c.text << '"';
    EXPECT_EQ(ParseInt32(c.text, TIntText::PlusSign), c.plus) << '"' << c.text << '"';
    EXPECT_EQ(ParseInt32(c.text, TIntText::PlusAndBlanks), c.blanks) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace korvela
