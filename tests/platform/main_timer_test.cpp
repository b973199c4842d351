/*
 * Checks that a main-thread timer can be given a new interval, or be stopped, from inside its own
 * handler.
 */
#include "platform/main_timer.h"

#include <gtest/gtest.h>

#include "platform/main_thread.h"
#include "platform/tick_count.h"

namespace korvela {
namespace {

TEST(MainTimer, HandlerMayChangeTheIntervalOrStopTheTimer) {
  TMainTimer timer;
  timer.SetInterval(20);
  std::vector<uint32_t> gaps;
  uint32_t last = TickCount();
  timer.OnTimer = [&] {
    EXPECT_TRUE(IsMainThread());
    gaps.push_back(TicksSince(last));
    last = TickCount();
    if (gaps.size() == 2) timer.SetInterval(400);  // the connection does this after every answer
    if (gaps.size() == 3) timer.SetEnabled(false);
  };
  timer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return gaps.size() >= 3; }, 60000));
  // Long enough for two more 400 ms periods, so a timer that had not stopped would add a fourth
  // gap.
  PumpFor(900);
  ASSERT_EQ(gaps.size(), 3u);
  EXPECT_FALSE(timer.Enabled());
  // The third gap already follows the new interval, with 10 ms of tolerance.
  EXPECT_GE(gaps[2], 390u);
}

}  // namespace
}  // namespace korvela
