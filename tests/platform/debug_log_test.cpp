/*
 * Writes log lines from several threads at once and checks that both the log file and stderr
 * receive them unbroken, then checks the millisecond tick arithmetic. The environment variable
 * naming the file is set before the threads start and cleared after they are joined.
 */
#include "platform/debug_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/tick_count.h"
#include "support/temp_dir.h"

namespace korvela {
namespace {

TEST(DebugLog, EveryLineReachesTheLogFileWholeFromManyThreads) {
  test::TempDir dir;
  const auto file = dir / "debug.log";
  ::setenv("KORVELA_DEBUG_LOG", file.c_str(), 1);
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i)
        DebugLog("Error.Download: thread " + std::to_string(t) + " line " + std::to_string(i) + std::string(100, 'x'));
    });
  }
  for (auto& th : threads) th.join();
  const std::string err = testing::internal::GetCapturedStderr();
  ::unsetenv("KORVELA_DEBUG_LOG");

  for (const std::string& text : {test::ReadFile(file), err}) {
    std::istringstream lines(text);
    std::string line;
    std::set<std::string> seen;
    while (std::getline(lines, line)) {
      ASSERT_EQ(line.rfind("Error.Download: thread ", 0), 0u) << "torn line: " << line;
      // The text before the padding has no x, so the first one found must be followed by the
      // line's end exactly 100 characters on.
      ASSERT_EQ(line.size(), line.find('x') + 100) << line;
      seen.insert(line);
    }
    // 4 threads times 200 distinct lines; a lost one would leave the set short.
    EXPECT_EQ(seen.size(), 800u);
  }
}

TEST(TickCount, WrapsAndMeasuresAcrossTheWrap) {
  // Unsigned subtraction carries over the wrap: 0x10 - 0xFFFFFFF0 is 0x20, or 32 ticks.
  EXPECT_EQ(TicksBetween(0xFFFFFFF0u, 0x10u), 0x20u);
  const uint32_t a = TickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(TicksSince(a), 20u);
  EXPECT_LT(TicksSince(a), 5000u);
}

}  // namespace
}  // namespace korvela
