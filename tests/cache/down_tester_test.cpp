/*
 * Measures download times from a local service whose stalls give each server a known minimum time.
 * The tester downloads from each address added, sorts its list by the time used and presents the
 * outcome as a summary, a JSON report and results per site. Start has the results ready when it
 * returns; StartInThrd returns at once, and the end of its run reaches OnFinishDownTest only when
 * the main thread pumps. The tests also cover runs that overlap, and a tester destroyed during a
 * run or by its own handler.
 */
#include "cache/down_tester.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdlib.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "cache_fixture.h"
#include "platform/main_thread.h"
#include "platform/tick_count.h"

namespace korvela {
namespace {

using ::testing::ElementsAre;

// Gives the times in the list's present order, which after a run is the sorted one and not that in
// which the servers were added.
std::vector<int32_t> UsedTimes(const TDownTester& tester) {
  std::vector<int32_t> times;
  for (size_t i = 0; i < tester.TesterList().Count(); ++i) times.push_back(tester.TesterList()[i].UsedTime());
  return times;
}

// A failed server keeps the time 0 and so sorts before the measured ones; its speed of -1 is what
// marks it as failed.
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
  // No such file was added to the service, so this download fails.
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
  // Only lower limits are checked: the stall guarantees these, while a loaded machine may take
  // longer.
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
  // Checked in the raw text, because a parsed number would not show whether it was written as -1.0
  // or -1. The brace also fixes DownSpeed as the last field.
  EXPECT_NE(tester.Report().find("\"DownSpeed\":-1.0}"), std::string::npos);
}

// Sizes add up over the rounds: 2 times 100000 bytes gives 200000. The stalled server must cost no
// more than its time-out in each round.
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
  // Both failed servers have the time 0, so their order is left open and only the sum is checked.
  EXPECT_EQ(tester.TesterList()[0].UsedTime() + tester.TesterList()[1].UsedTime(), 0);
}

// Each finish event must show the figures of its own run, even if a later run has sorted the
// shared list anew by then.
TEST(DownTester, OverlappingRunsEachReportTheirOwnFigures) {
  test::CacheFixture f;
  f.AddRemoteFile("a.dat", 20000);
  f.AddRemoteFile("b.dat", 20000);
  // The first run finds a slow and b fast, the second the other way round.
  ASSERT_TRUE(f.service.Fault("path=/a.dat action=stall ms=600 times=1"));
  ASSERT_TRUE(f.service.Fault("path=/b.dat action=stall ms=1 times=1"));
  // The second fault for b.dat comes into play once the 1 ms one is used up. a.dat has no second
  // fault, so it is the fast one in the second run.
  ASSERT_TRUE(f.service.Fault("path=/b.dat action=stall ms=600"));
  TDownTester tester;
  tester.AddServer("a", f.service.Url("/a.dat"));
  tester.AddServer("b", f.service.Url("/b.dat"));
  std::vector<std::string> summaries;
  std::vector<std::vector<TSpeedSiteResult>> sites;
  std::vector<nlohmann::ordered_json> reports;
  // Reads all three forms inside the handler, where the sender must answer for the run that is
  // being reported.
  tester.OnFinishDownTest = [&](TDownTester* sender) {
    summaries.push_back(sender->Summary());
    sites.push_back(sender->SiteResults());
    reports.push_back(nlohmann::ordered_json::parse(sender->Report()));
  };
  tester.StartInThrd();
  tester.StartInThrd();
  // The main thread handles nothing until both runs have measured (about 1.3 s), so
  // the first run's end is handled after the second run has changed the list.
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  ASSERT_TRUE(PumpUntil([&] { return summaries.size() == 2; }, 60000));

  EXPECT_THAT(summaries, ElementsAre("b;a", "a;b"));
  ASSERT_EQ(sites[0].size(), 2u);
  EXPECT_EQ(sites[0][1].Name, "a");
  EXPECT_GE(sites[0][1].UsedTime, 600);
  EXPECT_LT(sites[0][0].UsedTime, 600);
  ASSERT_EQ(sites[1].size(), 2u);
  EXPECT_EQ(sites[1][1].Name, "b");
  EXPECT_GE(sites[1][1].UsedTime, 600);
  EXPECT_LT(sites[1][0].UsedTime, 600);
  EXPECT_EQ(reports[0]["Summary"], "b;a");
  // Compares exact times, so the report and the site results must come from the same measurement.
  EXPECT_EQ(reports[0]["TesterList"][1]["UsedTime"], sites[0][1].UsedTime);
  EXPECT_EQ(reports[1]["Summary"], "a;b");
  EXPECT_EQ(reports[1]["TesterList"][1]["UsedTime"], sites[1][1].UsedTime);
}

TEST(DownTester, DestroyingItEndsItsRunsAndRunsNothingElse) {
  test::CacheFixture f;
  f.AddRemoteFile("stuck.dat", 100000);
  ASSERT_TRUE(f.service.Fault("path=/stuck.dat action=stall at=1000 ms=600000"));
  auto tester = std::make_unique<TDownTester>();
  // Twice the limit checked below, so a destructor that merely waited for this time-out would fail
  // the test.
  tester->DownloadTimeoutMs = 20000;
  tester->AddServer("stuck", f.service.Url("/stuck.dat"));
  bool finished = false, posted = false;
  tester->OnFinishDownTest = [&](TDownTester*) { finished = true; };
  tester->StartInThrd();
  tester->StartInThrd();                                                         // waits for the first
  ASSERT_TRUE(PumpUntil([&] { return !f.service.Requests().empty(); }, 60000));  // into the stall
  // Work that is due while the destructor waits; it must stay queued until the test pumps again.
  PostToMainThread([&] { posted = true; });
  const uint32_t begun = TickCount();
  tester.reset();
  // The stalled download is ended, not waited out.
  EXPECT_LT(TicksSince(begun), 10000u);
  EXPECT_FALSE(posted);
  EXPECT_FALSE(finished);  // a tester that is going tells nobody of its runs
  EXPECT_TRUE(PumpUntil([&] { return posted; }, 5000));
  // Checked again after pumping, as the end of a run could still have been waiting in the queue.
  EXPECT_FALSE(finished);
}

// No server is added, so the run is over quickly; an empty run raises the event as well.
TEST(DownTester, AFinishHandlerMayThrowOrDestroyTheTester) {
  struct Case {
    const char* name;
    bool destroy;  // else throws
  };
  for (const Case& c : {Case{"throws", false}, Case{"destroys the tester", true}}) {
    SCOPED_TRACE(c.name);
    const test::TempDir logDir;
    const auto log = logDir / "debug.log";
    ::setenv("KORVELA_DEBUG_LOG", log.c_str(), 1);
    auto tester = std::make_unique<TDownTester>();
    bool raised = false;
    tester->OnFinishDownTest = [&](TDownTester*) {
      // Set first, because the lambda and its captures belong to the tester that the next line may
      // destroy.
      raised = true;
      if (c.destroy) tester.reset();
      else throw std::runtime_error("report failed");
    };
    tester->StartInThrd();
    ASSERT_TRUE(PumpUntil([&] { return raised; }, 60000));
    if (c.destroy) {
      EXPECT_EQ(tester, nullptr);
    } else {
      // The log line is written only after the exception has left the handler, so raised alone
      // does not prove it is there.
      EXPECT_TRUE(PumpUntil(
          [&] { return test::ReadFile(log).find("Error.DownTester: report failed\n") != std::string::npos; }, 5000));
      tester.reset();  // waits for the run's thread
    }
    ::unsetenv("KORVELA_DEBUG_LOG");
  }
}

TEST(DownTester, EmptyListReportsEmptyFields) {
  TDownTester tester;
  tester.Start();
  EXPECT_EQ(tester.Summary(), "");
  // Compared as text, which fixes the order of the fields and an empty array for the list.
  EXPECT_EQ(tester.Report(), R"({"Summary":"","RepeatTimes":1,"TesterList":[]})");
}

}  // namespace
}  // namespace korvela
