/*
 * Checks how other threads get work done on the main thread. RunOnMainThread blocks its caller
 * until the work has run, while PostToMainThread queues it and returns; queued work runs when the
 * main thread pumps or serves hand-overs. The tests therefore start their workers, pump until a
 * flag or a timeout, and join afterwards.
 */
#include "platform/main_thread.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <vector>
#include <stdexcept>
#include <thread>

#include "platform/tick_count.h"

namespace korvela {
namespace {

TEST(MainThread, WorkerHandsOverAndWaitsWhileTheMainThreadPumps) {
  ASSERT_TRUE(IsMainThread());
  std::atomic<bool> ranOnMain{false}, workerDone{false};
  std::thread worker([&] {
    EXPECT_FALSE(IsMainThread());
    RunOnMainThread([&] { ranOnMain = IsMainThread(); });
    // The hand-over has run by the time RunOnMainThread returns.
    EXPECT_TRUE(ranOnMain.load());
    workerDone = true;
  });
  // Pumping must come before the join: the worker is blocked until its call runs here, so joining
  // first would leave both threads waiting for each other.
  EXPECT_TRUE(PumpUntil([&] { return workerDone.load(); }, 5000));
  worker.join();
  EXPECT_TRUE(ranOnMain);
}

TEST(MainThread, HandoverErrorsReachTheWorker) {
  std::atomic<bool> caught{false}, done{false};
  std::thread worker([&] {
    try {
      // The exception is thrown on the main thread but has to surface from this call, on the
      // worker, with its type and text kept.
      RunOnMainThread([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error& e) {
      caught = std::string(e.what()) == "boom";
    }
    done = true;
  });
  PumpUntil([&] { return done.load(); }, 5000);
  worker.join();
  EXPECT_TRUE(caught);
}

TEST(MainThread, PumpUntilTimesOutAndRunsPostedWorkMeanwhile) {
  int posted = 0;
  PostToMainThread([&] { ++posted; });
  const uint32_t start = TickCount();
  EXPECT_FALSE(PumpUntil([] { return false; }, 60));
  const uint32_t took = TicksSince(start);
  EXPECT_GE(took, 60u);
  EXPECT_LT(took, 1000u);
  // The posted work ran although the awaited condition never came true.
  EXPECT_EQ(posted, 1);
}

TEST(MainThread, PumpUntilSeesAFlagSetWithoutAnyMainThreadEvent) {
  std::atomic<bool> flag{false};
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Nothing is posted along with the flag, so PumpUntil has to look at its condition again by
    // itself instead of sleeping until an event arrives.
    flag = true;
  });
  const uint32_t start = TickCount();
  EXPECT_TRUE(PumpUntil([&] { return flag.load(); }, 5000));
  EXPECT_LT(TicksSince(start), 1000u);
  worker.join();
}

TEST(MainThread, ServingOneWorkerRunsOnlyItsHandovers) {
  // Another worker's hand-over, posted work and a timer all wait while the main
  // thread serves one worker; they run at the next pump.
  const int mine = 0, theirs = 0;
  std::atomic<bool> otherQueued{false}, myWorkerDone{false};
  int myCalls = 0, otherCalls = 0, posted = 0, timerTicks = 0;
  std::thread other([&] {
    // The address serves as the owner key that tells this hand-over apart from those queued under
    // &mine.
    PostToMainThread([&] { ++otherCalls; }, &theirs);
    otherQueued = true;
  });
  // Joining here makes sure the foreign entry is already queued before serving starts.
  other.join();
  PostToMainThread([&] { ++posted; });
  const guint timer = g_timeout_add(
      1,
      [](gpointer data) -> gboolean {
        ++*static_cast<int*>(data);
        return G_SOURCE_CONTINUE;
      },
      &timerTicks);
  std::thread worker([&] {
    // Each call blocks until it has been served, so the three reach the main thread one after
    // another.
    for (int i = 0; i < 3; ++i) RunOnMainThread([&] { ++myCalls; }, &mine);
    myWorkerDone = true;
  });
  EXPECT_TRUE(ServeHandoversUntil(
      &mine, [&] { return myWorkerDone.load(); }, 5000));
  worker.join();
  EXPECT_EQ(myCalls, 3);
  EXPECT_EQ(otherCalls, 0);
  EXPECT_EQ(posted, 0);
  EXPECT_EQ(timerTicks, 0);
  // An ordinary pump takes no owner and runs what was held back, the timer included.
  PumpFor(30);
  // The timer holds a pointer to a local variable and must be gone before the test returns.
  g_source_remove(timer);
  EXPECT_EQ(otherCalls, 1);
  EXPECT_EQ(posted, 1);
  EXPECT_GT(timerTicks, 0);
}

TEST(MainThread, ServeHandoversTimesOutWhenTheWorkerNeverEnds) {
  const int owner = 0;
  const uint32_t start = TickCount();
  EXPECT_FALSE(ServeHandoversUntil(
      &owner, [] { return false; }, 40));
  EXPECT_GE(TicksSince(start), 40u);
}

TEST(MainThread, PostedWorkThatThrowsIsLoggedAndTheLoopGoesOn) {
  int after = 0;
  PostToMainThread([] { throw std::runtime_error("posted failure"); });
  PostToMainThread([&] { ++after; });
  // The first entry's exception must not escape from the pump, or the second entry would not get
  // its turn.
  PumpFor(30);
  EXPECT_EQ(after, 1);
}

TEST(MainThread, ManyShortHandoversFromManyWorkers) {
  // Each worker returns and drops its record as soon as its call is done; the
  // main thread must never touch a record after that.
  std::atomic<int> calls{0}, finished{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w)
    workers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) RunOnMainThread([&] { ++calls; });
      ++finished;
    });
  // 8 workers times 200 blocking calls make the 1600 expected below; the long timeout leaves room
  // for a slow machine.
  EXPECT_TRUE(PumpUntil([&] { return finished.load() == 8; }, 20000));
  for (auto& t : workers) t.join();
  EXPECT_EQ(calls.load(), 1600);
}

}  // namespace
}  // namespace korvela
