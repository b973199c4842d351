#include "platform/timer_thread.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/main_thread.h"
#include "platform/tick_count.h"

namespace korvela {
namespace {

// Records when each handler call ran, and on which thread.
struct Calls {
  std::vector<uint32_t> at;
  bool allOnMain = true;
  uint32_t start = TickCount();
  void Attach(TTimerThread& t) {
    t.SetOnTimer([this] {
      at.push_back(TicksSince(start));
      allOnMain = allOnMain && IsMainThread();
    });
  }
};

TEST(TimerThread, DefaultsAndNoCallsWhileDisabled) {
  TTimerThread timer;
  Calls calls;
  calls.Attach(timer);
  EXPECT_EQ(timer.Interval(), 1000u);
  EXPECT_FALSE(timer.Enabled());
  EXPECT_TRUE(timer.Immediately());
  PumpFor(50);
  EXPECT_TRUE(calls.at.empty());
}

TEST(TimerThread, ImmediateTimerCallsAtOnceDelayedOneWaitsAnInterval) {
  TTimerThread immediate, delayed;
  Calls a, b;
  a.Attach(immediate);
  b.Attach(delayed);
  // Wide margins: the machine may be loaded and the build instrumented.
  immediate.SetInterval(800);
  delayed.SetInterval(800);
  delayed.SetImmediately(false);
  a.start = b.start = TickCount();
  immediate.SetEnabled(true);
  delayed.SetEnabled(true);
  PumpUntil([&] { return b.at.size() >= 1; }, 3000);
  ASSERT_GE(a.at.size(), 1u);
  ASSERT_EQ(b.at.size(), 1u);
  EXPECT_LT(a.at[0], 800u);
  EXPECT_GE(b.at[0], 800u);
  EXPECT_TRUE(a.allOnMain && b.allOnMain);
}

TEST(TimerThread, CallsRepeatAtTheInterval) {
  TTimerThread timer;
  Calls calls;
  calls.Attach(timer);
  timer.SetInterval(40);
  timer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return calls.at.size() >= 5; }, 5000));
  EXPECT_GE(calls.at[4] - calls.at[0], 4 * 40u);
}

TEST(TimerThread, HoldFromInsideTheHandlerAndResume) {
  TTimerThread timer;
  int count = 0;
  timer.SetInterval(30);
  timer.SetOnTimer([&] {
    ++count;
    if (count == 2) timer.SetEnabled(false);  // held from its own handler
  });
  timer.SetEnabled(true);
  PumpUntil([&] { return count >= 2; }, 3000);
  PumpFor(200);
  EXPECT_EQ(count, 2);
  EXPECT_FALSE(timer.Enabled());
  timer.SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return count >= 4; }, 3000));
}

TEST(TimerThread, ResumedTimerGoesOnWhereItWasHeld) {
  TTimerThread timer;
  Calls calls;
  calls.Attach(timer);
  timer.SetInterval(1000);
  timer.SetEnabled(true);
  PumpUntil([&] { return calls.at.size() >= 1; }, 3000);
  timer.SetEnabled(false);
  PumpFor(1500);  // the interval runs out while held
  ASSERT_EQ(calls.at.size(), 1u);
  const uint32_t resumedAt = TicksSince(calls.start);
  timer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return calls.at.size() >= 2; }, 3000));
  // The held call comes at once, not a full interval after re-enabling.
  EXPECT_LT(calls.at[1] - resumedAt, 700u);
}

TEST(TimerThread, DestroyingEndsTheLoopEvenMidInterval) {
  auto timer = std::make_unique<TTimerThread>();
  int count = 0;
  timer->SetInterval(10000);
  timer->SetOnTimer([&] { ++count; });
  timer->SetEnabled(true);
  PumpUntil([&] { return count == 1; }, 3000);
  const uint32_t start = TickCount();
  timer.reset();
  EXPECT_LT(TicksSince(start), 1000u);
  EXPECT_EQ(count, 1);
}

TEST(TimerThread, DestroyingWhileAHandoverWaitsDoesNotDeadlockOrCall) {
  int count = 0;
  {
    TTimerThread timer;
    timer.SetInterval(5);
    timer.SetOnTimer([&] { ++count; });
    timer.SetEnabled(true);
    // No pumping: the worker is left waiting for the main thread to run its call.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(count, 0);
}

TEST(TimerThread, ACallAlreadyHandedOverIsDroppedOnceDisabled) {
  TTimerThread timer;
  int count = 0;
  timer.SetInterval(5);
  timer.SetOnTimer([&] { ++count; });
  timer.SetEnabled(true);
  // No pumping: the worker's first call waits in the main thread's queue.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  timer.SetEnabled(false);
  PumpFor(200);
  EXPECT_EQ(count, 0);
  timer.SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return count >= 1; }, 3000));
}

// The owner may end a timer from inside its handler, go on using what the handler
// captured, and even make its successor there.
TEST(TimerThread, EndedFromInsideItsOwnHandler) {
  auto timer = std::make_unique<TTimerThread>();
  std::unique_ptr<TTimerThread> successor;
  auto captured = std::make_shared<int>(0);
  int calls = 0, successorCalls = 0;
  timer->SetInterval(20);
  timer->SetOnTimer([&, captured] {
    ++calls;
    timer.reset();
    ++*captured;  // the running handler and its captures are still there
    successor = std::make_unique<TTimerThread>();
    successor->SetInterval(20);
    successor->SetOnTimer([&] {
      if (++successorCalls == 3) successor.reset();
    });
    successor->SetEnabled(true);
  });
  timer->SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return successorCalls == 3; }, 5000));
  PumpFor(200);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(*captured, 1);
  EXPECT_EQ(successorCalls, 3);
  EXPECT_EQ(timer, nullptr);
  EXPECT_EQ(successor, nullptr);
  // Only the test holds the captures now: the ended timer let go of its handler.
  EXPECT_EQ(captured.use_count(), 1);
}

}  // namespace
}  // namespace korvela
