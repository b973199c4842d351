/*
 * Checks the conversions between calendar parts, a count of days held as a double, and two text
 * forms: a slashed one and the dashed one of the service. The cases go through both directions, so
 * encoder and decoder, and parser and formatter, are held to each other as well as to fixed
 * values.
 */
#include "platform/date_time.h"

#include <gtest/gtest.h>

namespace korvela {
namespace {

TEST(DateTime, DayCountMatchesTheCalendar) {
  struct Case {
    DateTimeParts parts;
    // Whole days since 1899/12/30 plus the time of day as a fraction: 06:00 on 2026/12/12 is 46368
    // + 6/24 = 46368.25. On day -1 the same 06:00 gives -1.25, where plain addition would give
    // -0.75.
    double value;
  } cases[] = {
      {{1899, 12, 30, 0, 0, 0, 0}, 0.0},     {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
      {{2000, 2, 29, 12, 0, 0, 0}, 36585.5}, {{2026, 12, 12, 6, 0, 0, 0}, 46368.25},
      {{1899, 12, 29, 6, 0, 0, 0}, -1.25},  // before the epoch the time is a positive fraction
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.parts), c.value) << c.parts.year << "-" << c.parts.month;
    // Decoding has to cut toward zero: taking the floor of -1.25 would give the 28th at 18:00
    // instead of the 29th at 06:00.
    const DateTimeParts back = DecodeDateTime(c.value);
    EXPECT_EQ(back.year, c.parts.year);
    EXPECT_EQ(back.month, c.parts.month);
    EXPECT_EQ(back.day, c.parts.day);
    EXPECT_EQ(back.hour, c.parts.hour);
  }
}

TEST(DateTime, TextRoundTripsToTheSecond) {
  for (const char* text :
       {"2026/12/12 21:53:09", "1999/12/31 23:59:59", "2024/02/29 00:00:01", "0001/01/01 00:00:00"}) {
    auto value = ParseDateTime(text);
    ASSERT_TRUE(value) << text;
    EXPECT_EQ(FormatDateTime(*value), text);
  }
  // Times that are not exact in binary still format to the written second.
  const TDateTime t = EncodeDateTime({2026, 3, 1, 13, 7, 59, 999});
  EXPECT_EQ(FormatDateTime(t), "2026/03/01 13:07:59");
}

TEST(DateTime, ZeroFormsOfBothTexts) {
  EXPECT_EQ(FormatDateTime(kZeroDateTime), "1899/12/30 00:00:00");
  EXPECT_EQ(FormatServiceDateTime(kZeroDateTime), "0000-00-00 00:00:00");
  // An empty result does not equal 0.0, so this also proves that the text was accepted.
  EXPECT_EQ(ParseServiceDateTime("0000-00-00 00:00:00"), 0.0);
  EXPECT_EQ(ParseDateTime("1899/12/30 00:00:00"), 0.0);
}

TEST(DateTime, ServiceDashedFormReadsAndWrites) {
  auto v = ParseServiceDateTime("2027-01-31 08:30:00");
  ASSERT_TRUE(v);
  EXPECT_EQ(FormatDateTime(*v), "2027/01/31 08:30:00");
  EXPECT_EQ(FormatServiceDateTime(*v), "2027-01-31 08:30:00");
}

TEST(DateTime, AcceptedAndRefusedTexts) {
  EXPECT_TRUE(ParseDateTime("2026/1/2"));
  EXPECT_TRUE(ParseDateTime("2026-01-02T03:04"));
  EXPECT_TRUE(ParseDateTime(" 2026/01/02 03:04:05.250 "));
  for (const char* bad : {"", "abc", "2026/13/01", "2026/02/30 00:00:00", "2026/01/01 24:00:00", "2026-01/01",
                          "0000-00-00 00:00:00", "2026/01/01 10:00:00x", "12/31/2026"}) {
    EXPECT_FALSE(ParseDateTime(bad)) << bad;
  }
  // The zero date is accepted with its time part, as above, but not as a bare date.
  EXPECT_FALSE(ParseServiceDateTime("0000-00-00"));
}

TEST(DateTime, NowIsTheLocalDate) {
  const DateTimeParts now = DecodeDateTime(Now());
  time_t t = time(nullptr);
  tm local{};
  localtime_r(&t, &local);
  EXPECT_EQ(now.year, local.tm_year + 1900);
  EXPECT_EQ(now.month, local.tm_mon + 1);
}

}  // namespace
}  // namespace korvela
