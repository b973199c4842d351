/*
 * Runs download orders against a local reference service and checks their states, files, change
 * reports and the requests they caused. An order's Start creates a worker that asks for the size
 * with HEAD, fetches the file in ranges and hands its progress to the main thread, so tests must
 * pump the main loop for anything to move. TDownDataDM adds a timer that starts waiting orders, a
 * limit on running ones and a history for completed ones. Requests() hands over the log gathered
 * since its last call, which lets later checks see new requests only.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cache/cache_place.h"
#include "cache/down_data.h"
#include "cache/kx_down_task.h"
#include "cache/kx_down_thread.h"
#include "cache_fixture.h"
#include "platform/main_thread.h"
#include "platform/main_timer.h"

namespace korvela {
namespace {

using json = nlohmann::ordered_json;
using ::testing::ElementsAre;

constexpr uint32_t kLongWaitMs = 60000;

// Setters report a change only when the value differs: the repeated size and the repeated error
// text add no entry. Setting an error text also moves the order to the error state, so both fields
// arrive in one report.
TEST(DownOrders, NewOrderJsonAndFieldRules) {
  TKxDownTask task;
  task.SetTaskNumber("7");
  task.SetTaskName("Song \"seven\"");
  std::vector<std::string> changes;
  task.OnDownTaskChanged = [&](TKxDownTask* sender, const std::string& fields) {
    EXPECT_EQ(sender, &task);
    changes.push_back(fields);
  };
  // Sizes and state are written as strings, and an end time of zero appears as the date
  // 1899/12/30.
  EXPECT_EQ(task.ToJson(), R"({"TaskNumber":"7","TaskName":"Song \"seven\"","FileSize":"0","WorkSize":"0","State":"2",)"
                           R"("EndTime":"1899/12/30 00:00:00","ErrorText":""})");
  EXPECT_EQ(task.RatedSpeed(), 4194304.0);
  task.SetRatedSpeed(-1);
  EXPECT_EQ(task.RatedSpeed(), 4194304.0);  // below 0 is ignored
  task.SetRatedSpeed(0);
  EXPECT_EQ(task.RatedSpeed(), 0.0);

  task.SetFileSize(100);
  task.SetFileSize(100);
  task.SetErrorText("lost");
  task.SetErrorText("lost");
  EXPECT_THAT(changes, ElementsAre("FileSize", "State,ErrorText"));
  EXPECT_EQ(task.State(), TDownTaskState::dksError);
  // A failing page handler does not reach the order.
  task.OnDownTaskChanged = [](TKxDownTask*, const std::string&) { throw std::runtime_error("page gone"); };
  task.SetFileSize(200);
  EXPECT_EQ(task.FileSize(), 200);
  task.Start();  // no URL: nothing
  EXPECT_EQ(task.DownThrd(), nullptr);
}

// A page size or page number of 0 falls back to 100 and 1. With 250 orders that makes 3 pages, and
// page 3 starts at (3 - 1) * 100 = 200 with 50 left. A page past the end is empty but still
// reports the page count.
TEST(DownOrders, ListPagesInThePagesForm) {
  TKxDownTaskList list;
  for (int i = 0; i < 250; ++i) {
    auto task = std::make_unique<TKxDownTask>();
    task->SetTaskNumber(std::to_string(i));
    list.Add(std::move(task));
  }
  const auto first = json::parse(list.GetData(0, 0));
  EXPECT_EQ(first["List"].size(), 100u);
  EXPECT_EQ(first["List"][0]["TaskNumber"], "0");
  EXPECT_EQ(first["Page"].dump(), R"({"PageSize":100,"PageCount":3,"PageNo":1})");
  const auto third = json::parse(list.GetData(100, 3));
  EXPECT_EQ(third["List"].size(), 50u);
  EXPECT_EQ(third["List"][0]["TaskNumber"], "200");
  const auto beyond = json::parse(list.GetData(0, 4));
  EXPECT_TRUE(beyond["List"].empty());
  EXPECT_EQ(beyond["Page"]["PageCount"], 3);
  EXPECT_EQ(json::parse(TKxDownTaskList().GetData(10, 1))["Page"]["PageCount"], 0);
}

std::vector<TDownTaskState> States(TKxDownTaskList& list) {
  std::vector<TDownTaskState> states;
  for (size_t i = 0; i < list.Count(); ++i) states.push_back(list[i].State());
  return states;
}

TEST(DownOrders, StartAllFillsOnlyTheFreePlaces) {
  test::CacheFixture f;
  f.AddRemoteFile("held.bin", 1000000);
  // The stall of 600000 ms outlasts kLongWaitMs, so a started order keeps its place for the whole
  // test.
  ASSERT_TRUE(f.service.Fault("path=/held.bin method=GET action=stall at=1000 ms=600000"));
  TDownDataDM dm;
  for (const char* name : {"a", "b", "c", "d"})
    dm.AddOrder(name, name, f.service.Url("/held.bin"), (f.cache / name).string());
  dm.tmrMain().SetEnabled(false);  // this test starts orders itself
  ASSERT_EQ(dm.Orders().MaxRunning, 2);
  dm.Orders()[0].Start();
  using S = TDownTaskState;
  EXPECT_THAT(States(dm.Orders()), ElementsAre(S::dksDoing, S::dksStoped, S::dksStoped, S::dksStoped));
  // With MaxRunning at 2 and one order running, one place is free, so one order starts. StartAll
  // also turns the timer back on.
  EXPECT_EQ(dm.StartAll(), 1);
  EXPECT_THAT(States(dm.Orders()), ElementsAre(S::dksDoing, S::dksDoing, S::dksStoped, S::dksStoped));
  EXPECT_TRUE(dm.tmrMain().Enabled());
  EXPECT_EQ(dm.StartAll(), 0);  // no free place
  EXPECT_THAT(States(dm.Orders()), ElementsAre(S::dksDoing, S::dksDoing, S::dksStoped, S::dksStoped));

  // StopAll returns without waiting for the workers, so DownThrd is cleared only later, while the
  // loop is pumped.
  dm.StopAll();
  EXPECT_FALSE(dm.tmrMain().Enabled());
  // The stopped workers end by themselves and are released on the main thread.
  ASSERT_TRUE(PumpUntil([&] { return dm.Orders()[0].DownThrd() == nullptr && dm.Orders()[1].DownThrd() == nullptr; },
                        kLongWaitMs));
  EXPECT_THAT(States(dm.Orders()), ElementsAre(S::dksStoped, S::dksStoped, S::dksStoped, S::dksStoped));
  EXPECT_EQ(dm.Orders()[0].ErrorText(), "");  // a stop is no failure
}

TEST(DownOrders, OrdersCompleteIntoTheHistoryAndFailuresWaitForStartAll) {
  test::CacheFixture f;
  const std::string content = f.AddRemoteFile("song.mp4", 5000000);
  f.AddRemoteFile("b.mp4", 10);
  // A partly downloaded file from before is continued, not fetched again.
  test::WriteFile(f.cache / "song.mp4", content.substr(0, 1000));
  TDownDataDM dm;
  dm.tmrMain().SetInterval(50);
  std::vector<std::string> changes;
  dm.OnDownTaskChanged = [&](TKxDownTask* task, const std::string& fields) {
    EXPECT_TRUE(IsMainThread());
    changes.push_back(task->TaskNumber() + ":" + fields);
  };
  dm.AddOrder("1", "Song", f.service.Url("/song.mp4"), f.cache.path().string());
  // The first order takes its file name from the URL; this one is given its own, m.mp4.
  dm.AddOrder("2", "Missing", f.service.Url("/missing.mp4"), f.cache.path().string(), "m.mp4");
  // A completed order leaves the list, so once the history holds one entry, Orders()[0] is the
  // second order. The count is therefore tested first.
  ASSERT_TRUE(PumpUntil([&] { return dm.Histories().Count() == 1 && dm.Orders()[0].OnError(); }, kLongWaitMs));

  EXPECT_EQ(test::ReadFile(f.cache / "song.mp4"), content);
  EXPECT_THAT(f.service.Requests(), ::testing::IsSupersetOf({std::string("GET /song.mp4 bytes=1000-2098151")}));
  const TKxDownTask& done = dm.Histories()[0];
  EXPECT_EQ(done.TaskNumber(), "1");
  EXPECT_TRUE(done.Completed());
  EXPECT_GT(done.EndTime(), 0);
  EXPECT_EQ(done.WorkSize(), 5000000);
  const auto history = json::parse(dm.Histories().GetData(0, 0));
  EXPECT_EQ(history["List"][0]["State"], "3");
  EXPECT_EQ(history["List"][0]["FileSize"], "5000000");
  EXPECT_NE(history["List"][0]["EndTime"], "1899/12/30 00:00:00");
  EXPECT_THAT(changes, ::testing::Contains("1:History"));

  TKxDownTask& failed = dm.Orders()[0];
  EXPECT_EQ(failed.ErrorText(), "HTTP error 404");
  EXPECT_THAT(changes, ::testing::Contains("2:State,ErrorText"));
  // The error state is set before the worker is released, so the release needs its own wait.
  ASSERT_TRUE(PumpUntil([&] { return failed.DownThrd() == nullptr; }, kLongWaitMs));
  PumpFor(200);  // timer ticks do not retry a failed order
  EXPECT_EQ(failed.State(), TDownTaskState::dksError);

  f.AddRemoteFile("missing.mp4", 3000);
  // Unlike the timer, StartAll takes up orders in error again, and the file now exists. Success
  // moves the order to the history, so failed is not used after this.
  dm.StartAll();
  ASSERT_TRUE(PumpUntil([&] { return dm.Histories().Count() == 2; }, kLongWaitMs));
  EXPECT_EQ(test::ReadFile(f.cache / "m.mp4").size(), 3000u);
}

// Stop on a single order waits until its worker is gone. While waiting it runs the handovers that
// worker needs, but no other posted calls or timers, so unrelated code cannot run in the middle of
// a Stop. What was held back runs at the next pumping.
TEST(DownOrders, StopRunsOnlyTheWorkersOwnHandovers) {
  test::CacheFixture f;
  f.AddRemoteFile("held.bin", 1000000);
  ASSERT_TRUE(f.service.Fault("path=/held.bin method=GET action=stall at=1000 ms=600000"));
  TKxDownTask order;
  order.SetFileURL(f.service.Url("/held.bin"));
  order.SetTargetDir(f.cache.path().string());
  order.Start();
  ASSERT_TRUE(PumpUntil([&] { return order.WorkSize() > 0; }, kLongWaitMs));  // into the stall
  bool posted = false, ticked = false;
  PostToMainThread([&] { posted = true; });
  TMainTimer timer;
  timer.SetInterval(1);
  timer.OnTimer = [&] { ticked = true; };
  timer.SetEnabled(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the timer is due
  order.Stop();
  EXPECT_EQ(order.DownThrd(), nullptr);
  EXPECT_EQ(order.State(), TDownTaskState::dksStoped);
  EXPECT_FALSE(posted);
  EXPECT_FALSE(ticked);
  EXPECT_TRUE(PumpUntil([&] { return posted && ticked; }, 5000));
}

// The worker is blocked until the handler returns, so a Stop that waited here for the worker's end
// would leave both waiting for each other. The worker is let go instead and has to end without
// touching the order, which may no longer exist.
TEST(DownOrders, StopOrDestroyFromTheOrdersOwnChange) {
  struct Case {
    const char* name;
    bool destroy;  // the order is taken out of the list and destroyed, else stopped
  };
  for (const Case& c : {Case{"stop", false}, Case{"destroy", true}}) {
    SCOPED_TRACE(c.name);
    test::CacheFixture f;
    f.AddRemoteFile("a.mp4", 5000000);
    TDownDataDM dm;
    dm.AddOrder("1", "A", f.service.Url("/a.mp4"), f.cache.path().string());
    dm.tmrMain().SetEnabled(false);  // this test starts the order itself
    bool acted = false;
    std::vector<std::string> later;  // changes after the stop
    dm.OnDownTaskChanged = [&](TKxDownTask* task, const std::string& fields) {
      if (acted) {
        later.push_back(fields);
        return;
      }
      // The worker hands the file's size over and waits for this handler.
      if (fields != "FileSize") return;
      // Set before acting, so that even a change reported during the stop itself lands in later.
      acted = true;
      // After Extract the order is destroyed while its own report is still running, so task must
      // not be used again.
      if (c.destroy) dm.Orders().Extract(0);
      else task->Stop();
    };
    dm.Orders()[0].Start();
    ASSERT_TRUE(PumpUntil([&] { return acted; }, kLongWaitMs));
    PumpFor(300);  // the let-go worker ends and is freed on the main thread
    EXPECT_THAT(later, ::testing::IsEmpty());
    // The worker fetched nothing after the stop.
    EXPECT_THAT(f.service.Requests(), ElementsAre("HEAD /a.mp4"));
    EXPECT_EQ(FileLengthOf(f.cache / "a.mp4"), 0);
    if (c.destroy) {
      EXPECT_EQ(dm.Orders().Count(), 0u);
    } else {
      EXPECT_EQ(dm.Orders()[0].State(), TDownTaskState::dksStoped);
      EXPECT_EQ(dm.Orders()[0].DownThrd(), nullptr);
    }
  }
}

// A worker keeps the address and target it was started with. Changing them in the middle of a run
// leaves that run on a.mp4 in the first folder, and the next Start uses the new values.
TEST(DownOrders, ANewAddressOrTargetTakesEffectAtTheNextStart) {
  test::CacheFixture f;
  const std::string first = f.AddRemoteFile("a.mp4", 5000000, 1);
  const std::string second = f.AddRemoteFile("b.mp4", 3000000, 2);
  const test::TempDir otherDir;
  TKxDownTask order;
  order.SetFileURL(f.service.Url("/a.mp4"));
  order.SetTargetDir(f.cache.path().string());
  order.SetRatedSpeed(0);  // no throttling pause
  bool changed = false;
  order.OnDownTaskChanged = [&](TKxDownTask*, const std::string& fields) {
    // The worker has taken the size of a.mp4 and goes on to fetch it.
    if (fields != "FileSize" || changed) return;
    // The second run reports a file size too; the flag keeps the handler from acting again.
    changed = true;
    order.SetFileURL(f.service.Url("/b.mp4"));
    order.SetTargetDir(otherDir.path().string());
    order.SetTargetFile("b.bin");
  };
  order.Start();
  ASSERT_TRUE(PumpUntil([&] { return order.DownThrd() == nullptr; }, kLongWaitMs));
  ASSERT_TRUE(changed);
  EXPECT_TRUE(order.Completed());
  EXPECT_EQ(test::ReadFile(f.cache / "a.mp4"), first);
  EXPECT_FALSE(std::filesystem::exists(otherDir / "b.bin"));
  for (const auto& request : f.service.Requests()) EXPECT_THAT(request, ::testing::HasSubstr("/a.mp4"));

  order.Start();
  ASSERT_TRUE(PumpUntil([&] { return order.DownThrd() == nullptr; }, kLongWaitMs));
  EXPECT_EQ(order.State(), TDownTaskState::dksCompleted);
  EXPECT_EQ(test::ReadFile(otherDir / "b.bin"), second);
  for (const auto& request : f.service.Requests()) EXPECT_THAT(request, ::testing::HasSubstr("/b.mp4"));
}

// Setting an unchanged error text while in error reports nothing, so a retry that fails with the
// same words must still bring the state back to error. Otherwise the order would look as if it
// were waiting, and the timer would start it again.
TEST(DownOrders, AFailureRepeatedWithTheSameTextStaysAnErrorAndIsNotRetriedByTheTimer) {
  test::CacheFixture f;
  TDownDataDM dm;
  dm.tmrMain().SetInterval(50);
  std::vector<std::string> changes;
  dm.OnDownTaskChanged = [&](TKxDownTask*, const std::string& fields) { changes.push_back(fields); };
  TKxDownTask& order = dm.AddOrder("1", "Missing", f.service.Url("/missing.mp4"), f.cache.path().string());
  // The first failure sets the text; the retry fails with the very same text.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    dm.StartAll();
    // Without a worker at this point the wait below would end at once and prove nothing about the
    // retry.
    ASSERT_NE(order.DownThrd(), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return order.DownThrd() == nullptr; }, kLongWaitMs));
    EXPECT_THAT(f.service.Requests(), ElementsAre("HEAD /missing.mp4"));
    EXPECT_EQ(order.State(), TDownTaskState::dksError);
    EXPECT_EQ(json::parse(order.ToJson())["State"], "4");
    EXPECT_EQ(order.ErrorText(), "HTTP error 404");
    // changes is not cleared between rounds, so in the second round this check would match the
    // first round's entry.
    if (round == 1) {
      EXPECT_THAT(changes, ::testing::Contains("State,ErrorText"));
    }
    PumpFor(300);  // six timer ticks: an order in error is left alone
    EXPECT_THAT(f.service.Requests(), ::testing::IsEmpty());
    EXPECT_EQ(order.State(), TDownTaskState::dksError);
  }
}

// An order beyond 4 GiB, fetched up to 4 GiB before (sparse files: only the
// last 3 MiB of the remote one are written).
TEST(DownOrders, AnOrderBeyondFourGiBKeepsItsSizesWhole) {
  constexpr int64_t kHave = int64_t{4} << 30;
  // This is 4298125369; cut to 32 bits it would be 3158073, so a narrowed size shows at once in
  // the checks below.
  constexpr int64_t kSize = kHave + 3 * 1048576 + 12345;
  test::CacheFixture f;
  const std::string tail = f.AddSparseRemoteFile("big.mp4", kSize, kHave, 3);
  test::WriteFile(f.cache / "big.mp4", "");
  std::filesystem::resize_file(f.cache / "big.mp4", kHave);
  TKxDownTask task;
  task.SetTaskNumber("9");
  task.SetFileURL(f.service.Url("/big.mp4"));
  task.SetTargetDir(f.cache.path().string());
  task.SetRatedSpeed(0);
  task.Start();
  // Waiting for either outcome lets a failed download end the wait early, and the error text then
  // tells why.
  ASSERT_TRUE(PumpUntil([&] { return task.Completed() || task.OnError(); }, kLongWaitMs));
  EXPECT_EQ(task.ErrorText(), "");
  EXPECT_TRUE(task.Completed());
  EXPECT_EQ(task.FileSize(), kSize);
  EXPECT_EQ(task.WorkSize(), kSize);
  EXPECT_EQ(task.Progress(), 100.0);
  const auto order = json::parse(task.ToJson());
  EXPECT_EQ(order["FileSize"], "4298125369");
  EXPECT_EQ(order["WorkSize"], "4298125369");
  // Both ranges are 2097152 bytes long, and the last one reaches past the end of the file. The
  // first starts exactly at 4 GiB, where a 32-bit offset would wrap to 0.
  EXPECT_THAT(f.service.Requests(), ElementsAre("HEAD /big.mp4", "GET /big.mp4 bytes=4294967296-4297064447",
                                                "GET /big.mp4 bytes=4297064448-4299161599"));
  EXPECT_EQ(FileLengthOf(f.cache / "big.mp4"), kSize);
  // Reading one byte more than expected also reveals a file that is too long.
  EXPECT_EQ(test::ReadRange(f.cache / "big.mp4", kHave, tail.size() + 1), tail);
  // The wait above ended on the state, not on the worker's release, so a worker may still be
  // attached here.
  task.Stop();
}

}  // namespace
}  // namespace korvela
