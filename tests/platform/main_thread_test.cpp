#include "platform/main_thread.h"

#include <gtest/gtest.h>

#include <atomic>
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
  EXPECT_TRUE(PumpUntil([&] { return workerDone.load(); }, 5000));
  worker.join();
  EXPECT_TRUE(ranOnMain);
}

TEST(MainThread, HandoverErrorsReachTheWorker) {
  std::atomic<bool> caught{false}, done{false};
  std::thread worker([&] {
    try {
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
  EXPECT_EQ(posted, 1);
}

TEST(MainThread, PumpUntilSeesAFlagSetWithoutAnyMainThreadEvent) {
  std::atomic<bool> flag{false};
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    flag = true;
  });
  const uint32_t start = TickCount();
  EXPECT_TRUE(PumpUntil([&] { return flag.load(); }, 5000));
  EXPECT_LT(TicksSince(start), 1000u);
  worker.join();
}

}  // namespace
}  // namespace korvela
