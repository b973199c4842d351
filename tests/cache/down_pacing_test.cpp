/*
 * Checks two pure calculations against exact results: the pause that brings a download back to its
 * rated speed, and a percentage rounded to two decimals.
 */
#include "cache/down_pacing.h"

#include <gtest/gtest.h>

namespace korvela {
namespace {

TEST(DownPacing, SleepTimeHoldsBytesToTheRatedSpeed) {
  struct Case {
    int32_t work;
    double rated, actual;
    int32_t ms;
  };
  // A rated or an actual speed of 0 must give no pause, although both stand for divisors.
  const Case cases[] = {
      {400000, 100000, 400000, 3000},  // 400000 bytes in 1 s at 100000 B/s: 3 s early
      {400000, 0, 400000, 0},         {400000, 100000, 0, 0},
      {400000, 500000, 400000, 0},  // slower than allowed: no pause
      {100000, 100000, 100000, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SleepTime(c.work, c.rated, c.actual), c.ms) << c.work << " " << c.rated;
}

TEST(DownPacing, PercentRoundsHalvesToEven) {
  EXPECT_EQ(PercentOf(1, 3), 33.33);
  EXPECT_EQ(PercentOf(2097152, 2097152), 100.0);
  EXPECT_EQ(PercentOf(1, 16), 6.25);
  EXPECT_EQ(PercentOf(1, 32), 3.12);  // 312.5 -> 312
  EXPECT_EQ(PercentOf(3, 32), 9.38);  // 937.5 -> 938
}

}  // namespace
}  // namespace korvela
