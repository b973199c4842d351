#include "cache/down_tester.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cache_fixture.h"
#include "platform/main_thread.h"
#include "platform/tick_count.h"

namespace korvela {
namespace {

using ::testing::ElementsAre;

std::vector<int32_t> UsedTimes(const TDownTester& tester) {
  std::vector<int32_t> times;
  for (size_t i = 0; i < tester.TesterList().Count(); ++i) times.push_back(tester.TesterList()[i].UsedTime());
  return times;
}

TEST(DownTester, SortsServersByTimeWithFailuresFirst) {
  test::CacheFixture f;
  for (const char* name : {"slow.dat", "fast.dat", "mid.dat"}) f.AddRemoteFile(name, 20000);
  // Each answer is held before its body: 800, 300 and 500 ms.
  ASSERT_TRUE(f.service.Fault("path=/slow.dat action=stall ms=800"));
  ASSERT_TRUE(f.service.Fault("path=/fast.dat action=stall ms=300"));
  ASSERT_TRUE(f.service.Fault("path=/mid.dat action=stall ms=500"));
  TDownTester tester;
  tester.AddServer("slow", f.service.Url("/slow.dat"));
  tester.AddServer("fast", f.service.Url("/fast.dat"));
  tester.AddServer("mid", f.service.Url("/mid.dat"));
  tester.AddServer("gone", f.service.Url("/missing.dat"));
  bool finished = false;
  tester.OnFinishDownTest = [&](TDownTester* sender) {
    EXPECT_TRUE(IsMainThread());
    EXPECT_EQ(sender, &tester);
    finished = true;
  };
  tester.StartInThrd();
  ASSERT_TRUE(PumpUntil([&] { return finished; }, 60000));

  EXPECT_EQ(tester.Summary(), "gone;fast;mid;slow");
  const auto times = UsedTimes(tester);
  EXPECT_EQ(times[0], 0);
  EXPECT_GE(times[1], 300);
  EXPECT_GE(times[2], 500);
  EXPECT_GE(times[3], 800);
  EXPECT_EQ(tester.TesterList()[0].WorkSize(), 0);
  EXPECT_EQ(tester.TesterList()[0].DownSpeed(), -1);
  EXPECT_EQ(tester.TesterList()[1].WorkSize(), 20000);

  const auto report = nlohmann::ordered_json::parse(tester.Report());
  EXPECT_EQ(report["Summary"], "gone;fast;mid;slow");
  EXPECT_EQ(report["RepeatTimes"], 1);
  ASSERT_EQ(report["TesterList"].size(), 4u);
  EXPECT_EQ(report["TesterList"][1]["Name"], "fast");
  EXPECT_EQ(report["TesterList"][1]["DownUrl"], f.service.Url("/fast.dat"));
  EXPECT_EQ(report["TesterList"][1]["WorkSize"], 20000);
  EXPECT_TRUE(report["TesterList"][1]["DownSpeed"].is_number_float());
  EXPECT_NE(tester.Report().find("\"DownSpeed\":-1.0}"), std::string::npos);
}

TEST(DownTester, RoundsAddUpAndAStalledServerIsCutOff) {
  test::CacheFixture f;
  f.AddRemoteFile("ok.dat", 100000);
  f.AddRemoteFile("stuck.dat", 100000);
  ASSERT_TRUE(f.service.Fault("path=/stuck.dat action=stall at=1000 ms=600000"));
  TDownTester tester;
  tester.SetRepeatTimes(2);
  tester.DownloadTimeoutMs = 1500;
  tester.AddServer("ok", f.service.Url("/ok.dat"));
  tester.AddServer("stuck", f.service.Url("/stuck.dat"));
  tester.AddServer("no name", f.service.Url("/"));  // a URL ending in "/" names no file
  const uint32_t begun = TickCount();
  tester.Start();
  EXPECT_LT(TicksSince(begun), 30000u);  // two time-outs of 1.5 s, not ten minutes
  EXPECT_EQ(tester.TesterList()[2].Name(), "ok");
  EXPECT_EQ(tester.TesterList()[2].WorkSize(), 200000);  // both rounds
  EXPECT_EQ(tester.TesterList()[0].UsedTime() + tester.TesterList()[1].UsedTime(), 0);
}

TEST(DownTester, EmptyListReportsEmptyFields) {
  TDownTester tester;
  tester.Start();
  EXPECT_EQ(tester.Summary(), "");
  EXPECT_EQ(tester.Report(), R"({"Summary":"","RepeatTimes":1,"TesterList":[]})");
}

}  // namespace
}  // namespace korvela
