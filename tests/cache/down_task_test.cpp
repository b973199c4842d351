#include "cache/down_task.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cache/cache_index.h"
#include "cache/down_thread.h"
#include "cache/url_names.h"
#include "cache_fixture.h"
#include "platform/main_thread.h"
#include "platform/main_timer.h"
#include "platform/tick_count.h"

namespace korvela {
namespace {

using test::ReadFile;
using test::WriteFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// An upper limit for PumpUntil, not a delay: a wait ends as soon as its condition holds.
constexpr uint32_t kLongWaitMs = 60000;

// One OnSegmentCompleted event: count of 2 MiB segments, bytes cached, and the size of the remote
// file, which is 0 while it is not yet known.
struct Segment {
  int64_t count, work, size;
  // ElementsAre compares the recorded events with this operator.
  bool operator==(const Segment&) const = default;
};

// A task on a remote file with every event recorded.
struct RecordedTask : test::CacheFixture {
  // The handlers capture this, so the object must stay where it was built. The constructor only
  // sets the address; the test itself adds the remote file before it starts the task.
  explicit RecordedTask(const std::string& name = "song.mp4") : task(&owner) {
    task.SetFileUrl(service.Url("/" + name));
    task.SetTargetDir(cache.path().string());
    task.OnStart = [this](TDownTask* sender) {
      EXPECT_TRUE(IsMainThread());
      events.push_back("start");
    };
    task.OnSegmentCompleted = [this](int32_t count, int64_t work, int64_t size) {
      EXPECT_TRUE(IsMainThread());
      segments.push_back({count, work, size});
      events.push_back("segment");
    };
    task.OnError = [this](const std::string& source, int32_t code, const std::string& text) {
      EXPECT_TRUE(IsMainThread());
      // Errors recorded here share one source and one code, so the tests tell failures apart by
      // their text alone.
      EXPECT_EQ(source, "127.0.0.1");
      EXPECT_EQ(code, -1000);
      errors.push_back(text);
      events.push_back("error");
    };
    task.OnFinished = [this](TDownTask* sender, void* senderOwner) {
      EXPECT_TRUE(IsMainThread());
      EXPECT_EQ(sender, &task);
      EXPECT_EQ(senderOwner, &owner);
      finished = true;
      finishTick = TickCount();
      events.push_back("finished");
    };
  }

  // The task goes first: a stop raises events into the records below.
  ~RecordedTask() { task.Stop(); }

  // The task's cache file and its name in the folder's index.
  std::filesystem::path CacheFile() const { return cache / Name(); }
  // Follows the address the task has now. A test that changes the address must save the old name
  // first.
  std::string Name() const { return task.CacheFileName(); }

  // Returns false if the time runs out. The finished flag is not cleared here, so a second run has
  // to reset it first or this returns at once.
  bool RunToFinish() {
    task.Start();
    return PumpUntil([this] { return finished; }, kLongWaitMs);
  }

  // Only its address matters: the task hands it back to OnFinished as senderOwner.
  int owner = 0;
  // Declared before the records, so on its own it would be destroyed after them. That is why the
  // destructor has to stop it explicitly.
  TDownTask task;
  std::vector<std::string> events;
  std::vector<Segment> segments;
  std::vector<std::string> errors;
  bool finished = false;
  uint32_t finishTick = 0;
};

// Each request asks for a full 2097152 bytes, the last one too: 4194304-6291455 runs past the end
// and brings the remaining 805696 bytes. That is no whole segment, so the last event repeats the
// count 2 with 5000000 bytes.
TEST(DownTask, FetchesFiveMillionBytesInThreeRangesThenFinishesAfterThePause) {
  RecordedTask t;
  const std::string content = t.AddRemoteFile("song.mp4", 5000000);
  uint32_t lastSegmentTick = 0;
  auto record = t.task.OnSegmentCompleted;
  // Parameters of int32_t are wide enough for 5000000 bytes; the test with a file beyond 4 GiB
  // takes int64_t instead.
  t.task.OnSegmentCompleted = [&](int32_t count, int32_t work, int32_t size) {
    record(count, work, size);
    lastSegmentTick = TickCount();
  };
  // The lower limit of 4900 ms below rests on this default; it leaves 100 ms of slack.
  ASSERT_EQ(t.task.RetryPauseMs, 5000u);
  ASSERT_TRUE(t.RunToFinish());

  EXPECT_THAT(t.service.Requests(),
              ElementsAre("HEAD /song.mp4", "GET /song.mp4 bytes=0-2097151", "GET /song.mp4 bytes=2097152-4194303",
                          "GET /song.mp4 bytes=4194304-6291455"));
  // The first event tells what was cached before (nothing), then one per range.
  EXPECT_THAT(t.segments, ElementsAre(Segment{0, 0, 0}, Segment{1, 2097152, 5000000}, Segment{2, 4194304, 5000000},
                                      Segment{2, 5000000, 5000000}));
  EXPECT_EQ(ReadFile(t.CacheFile()), content);
  EXPECT_EQ(ReadCacheIndexSize(t.cache.path(), t.Name()), 5000000);
  EXPECT_THAT(ReadFile(t.cache / "cache.dat"), HasSubstr(t.Name() + "=5000000"));
  EXPECT_GE(TicksBetween(lastSegmentTick, t.finishTick), 4900u);  // the pause between passes
  EXPECT_TRUE(t.errors.empty());
  EXPECT_EQ(t.task.Progress(), 100.0);
  EXPECT_TRUE(t.task.IsCacheComplete());
  // The worker has ended by now but is still held; Stop is what lets go of it.
  t.task.Stop();
  EXPECT_EQ(t.task.DownThread(), nullptr);
}

// Half a segment is no obstacle: 3145728 bytes are one and a half segments, and the next request
// starts at exactly that byte and ends at 3145728 + 2097152 - 1 = 5242879. The index holds no size
// yet, so a HEAD is still needed and the first event gives the size as 0.
TEST(DownTask, ResumesFromTheCacheFilesLength) {
  RecordedTask t;
  const std::string content = t.AddRemoteFile("song.mp4", 5000000);
  WriteFile(t.CacheFile(), content.substr(0, 3145728));
  // OnFinished comes only after the pause that follows the last range, so a short pause keeps the
  // test quick.
  t.task.RetryPauseMs = 50;
  ASSERT_TRUE(t.RunToFinish());
  EXPECT_THAT(t.service.Requests(), ElementsAre("HEAD /song.mp4", "GET /song.mp4 bytes=3145728-5242879"));
  EXPECT_EQ(t.segments.front(), (Segment{1, 3145728, 0}));
  EXPECT_EQ(ReadFile(t.CacheFile()), content);
}

TEST(DownTask, CompleteCacheFileIsReportedWithoutNetworkTraffic) {
  RecordedTask t;
  const std::string content = t.AddRemoteFile("song.mp4", 1000000);
  WriteFile(t.CacheFile(), content);
  // The size in the index is what saves the HEAD: it equals the file's length, so the file is
  // known to be complete without asking the server.
  ASSERT_TRUE(WriteCacheIndexSize(t.cache.path(), t.Name(), 1000000));
  ASSERT_TRUE(t.RunToFinish());
  EXPECT_THAT(t.events, ElementsAre("start", "segment", "finished"));
  // A complete file shorter than one segment counts as 1, whereas elsewhere a partial last segment
  // adds nothing to the count.
  EXPECT_THAT(t.segments, ElementsAre(Segment{1, 1000000, 1000000}));
  EXPECT_TRUE(t.service.Requests().empty());
  // An ended worker is held until Stop; Start leaves it alone.
  ASSERT_NE(t.task.DownThread(), nullptr);
  t.task.Start();
  PumpFor(100);
  EXPECT_EQ(t.events.size(), 3u);
}

// Each fault strikes once a run is under way. The error must reach both OnError and the log, and a
// later pass must still complete the file without help from the test.
TEST(DownTask, FailedPassesAreReportedAndTheNextPassCompletesTheFile) {
  struct Case {
    const char* rule;
    const char* message;
  };
  const Case cases[] = {
      {"method=HEAD action=status code=503 times=1", "HTTP error 503"},
      // Twice: libcurl asks again once on a fresh connection when a kept one dies.
      {"method=GET action=refuse times=2", "Empty reply"},
      // The second range is cut 1000000 bytes in: nothing of it may reach the file.
      {"method=GET action=cut at=1000000 times=1", "transfer closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    // A fresh log for each case, so that a line from an earlier case cannot satisfy the check.
    // Declared before the task, it also outlives it.
    const test::TempDir logDir;
    ::setenv("KORVELA_DEBUG_LOG", (logDir / "debug.log").c_str(), 1);
    int64_t lengthAtError = -1;
    // In the HEAD case the condition below is true on each event, so this flag limits the fault to
    // a single call and lets the next pass succeed.
    bool armed = false;
    RecordedTask t;
    const std::string content = t.AddRemoteFile("song.mp4", 5000000);
    t.task.RetryPauseMs = 50;
    auto recordError = t.task.OnError;
    t.task.OnError = [&](const std::string& source, int32_t code, const std::string& text) {
      recordError(source, code, text);
      // Measured inside the handler, before another pass can append to the file; after the run the
      // length would be that of the whole file.
      lengthAtError = FileLengthOf(t.CacheFile());
    };
    auto recordSegment = t.task.OnSegmentCompleted;
    t.task.OnSegmentCompleted = [&](int32_t count, int32_t work, int32_t size) {
      recordSegment(count, work, size);
      // The worker waits while this runs, so the fault meets the next request.
      if (!armed && (work == 2097152 || std::string(c.rule).find("HEAD") != std::string::npos)) {
        armed = true;
        EXPECT_TRUE(t.service.Fault(c.rule));
      }
    };
    ASSERT_TRUE(t.RunToFinish());
    ::unsetenv("KORVELA_DEBUG_LOG");
    // The loop below would pass on an empty list, so first make sure that something was reported.
    ASSERT_FALSE(t.errors.empty());
    for (const auto& error : t.errors) EXPECT_THAT(error, HasSubstr(c.message));
    EXPECT_EQ(ReadFile(t.CacheFile()), content);
    EXPECT_THAT(ReadFile(logDir / "debug.log"), HasSubstr("Error.Download: " + t.errors[0] + "\n"));
    if (std::string(c.rule).find("cut") != std::string::npos) {
      // Only the first range is there. The 1000000 bytes received of the second were dropped, so a
      // resume starts at a range that is whole.
      EXPECT_EQ(lengthAtError, 2097152);
    }
  }
}

// Stop is called here from outside any handler. It blocks the main thread, yet the worker needs
// that thread for its last events, so Stop has to deliver those and hold back the rest of the main
// loop's work.
TEST(DownTask, StopDuringAStalledTransferEndsAfterOneMoreErrorAndRunsNothingElse) {
  RecordedTask t;
  t.AddRemoteFile("song.mp4", 3000000);
  ASSERT_TRUE(t.service.Fault("method=GET action=stall at=100000 ms=60000"));
  bool receiving = false;
  // Shows that body bytes have arrived, so Stop meets a transfer in progress and not one that is
  // still connecting.
  t.task.OnWorking = [&](int32_t, double, double, double) { receiving = true; };
  t.task.Start();
  ASSERT_TRUE(PumpUntil([&] { return receiving; }, kLongWaitMs));
  PumpFor(300);  // into the stall
  EXPECT_TRUE(t.errors.empty());
  // Main-loop work that is due when Stop begins: Stop must not run it.
  bool posted = false, ticked = false;
  PostToMainThread([&] { posted = true; });
  TMainTimer timer;
  timer.SetInterval(1);
  timer.OnTimer = [&] { ticked = true; };
  timer.SetEnabled(true);
  // Sleeps instead of pumping: the 1 ms timer falls due, but nothing can deliver its tick before
  // Stop begins.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const uint32_t begun = TickCount();
  t.task.Stop();
  const uint32_t took = TicksSince(begun);
  RecordProperty("stop_ms", static_cast<int>(took));
  EXPECT_LT(took, 1000u);  // about 50 ms; generous for loaded machines
  EXPECT_EQ(t.task.DownThread(), nullptr);
  // The worker's own last events ran during the wait, nothing else did.
  EXPECT_THAT(t.errors, ElementsAre("Operation aborted"));
  EXPECT_TRUE(t.finished);
  EXPECT_FALSE(posted);
  EXPECT_FALSE(ticked);
  // The post and the tick were only held back, not lost: they run as soon as the loop is pumped
  // again.
  EXPECT_TRUE(PumpUntil([&] { return posted && ticked; }, 5000));
}

// Stop or destruction from within a handler differs from a Stop from outside: no further event may
// follow, not even an error or OnFinished. The worker is let go and ends on its own while the main
// loop is pumped.
TEST(DownTask, StopOrDestroyFromTheTasksOwnHandler) {
  struct Case {
    const char* name;
    bool inSegmentCompleted;  // else in OnWorking
    bool destroy;             // the owner frees the task, else stops it
  };
  const Case cases[] = {{"stop in OnWorking", false, false},
                        {"stop in OnSegmentCompleted", true, false},
                        {"destroy in OnWorking", false, true},
                        {"destroy in OnSegmentCompleted", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::CacheFixture f;
    const std::string content = f.AddRemoteFile("song.mp4", 5000000);
    // Held by pointer, as half of the cases free the task from inside its own handler.
    auto task = std::make_unique<TDownTask>();
    task->SetFileUrl(f.service.Url("/song.mp4"));
    task->SetTargetDir(f.cache.path().string());
    task->RetryPauseMs = 50;
    task->SetRatedSpeed(kNoSpeedLimit);
    bool acted = false;
    int later = 0;  // events raised after the stop
    // Lives in the test's frame and not in the task, so it still exists when reset has destroyed
    // the task with its handlers.
    const auto act = [&] {
      if (acted) {
        ++later;
        return;
      }
      // Set before the call below, so that an event raised while Stop or the destructor is still
      // running counts as late.
      acted = true;
      if (c.destroy) task.reset();
      else task->Stop();
    };
    if (c.inSegmentCompleted) {
      // The first event tells what was cached before (nothing); act on the first range.
      task->OnSegmentCompleted = [&](int32_t, int32_t work, int32_t) {
        // The test for acted lets a late event through even if it reports 0 bytes, so that it is
        // counted.
        if (work > 0 || acted) act();
      };
    } else {
      task->OnWorking = [&](int32_t, double, double, double) { act(); };
    }
    task->OnError = [&](const std::string&, int32_t, const std::string&) { ++later; };
    task->OnFinished = [&](TDownTask*, void*) { ++later; };
    task->Start();
    ASSERT_TRUE(PumpUntil([&] { return acted; }, kLongWaitMs));
    PumpFor(300);  // the let-go worker ends and is freed on the main thread
    EXPECT_EQ(later, 0);
    if (c.destroy) {
      EXPECT_EQ(task, nullptr);
      continue;
    }
    EXPECT_EQ(task->DownThread(), nullptr);
    EXPECT_EQ(FileLengthOf(f.cache / CacheFileNameFromUrl(f.service.Url("/song.mp4"))) % kSegmentSize,
              0);  // whole ranges only
    // Started again, the task goes on from the cache file's length.
    bool finished = false;
    // These handlers would count the events of the second run as late, since acted stays true.
    // OnError is kept, so the last check on later also shows that the second run had no error.
    task->OnWorking = nullptr;
    task->OnSegmentCompleted = nullptr;
    task->OnFinished = [&](TDownTask*, void*) { finished = true; };
    task->Start();
    ASSERT_TRUE(PumpUntil([&] { return finished; }, kLongWaitMs));
    EXPECT_EQ(ReadFile(f.cache / CacheFileNameFromUrl(f.service.Url("/song.mp4"))), content);
    EXPECT_EQ(later, 0);
  }
}

// Throws `error` the first time only.
template <typename E>
void ThrowOnce(bool& thrown, E error) {
  // The flag is set before the throw, so the next call returns normally and the next pass can
  // succeed. The error is thrown with its own static type, which lets a plain int stand for
  // something that is no std::exception.
  if (!std::exchange(thrown, true)) throw error;
}

// Each case makes one handler throw once. The exception must turn into an ordinary failed pass,
// reported and logged, and must not end the worker for good.
TEST(DownTask, AThrowingHandlerIsReportedAsTheTasksError) {
  using Arm = std::function<void(RecordedTask&, bool& thrown)>;
  struct Case {
    const char* name;
    // Installs the throwing handler once the task has its recording ones, so a case can copy the
    // one it replaces.
    Arm arm;
    const char* error;   // in OnError
    const char* logged;  // after "Error.Download: "
  };
  const Case cases[] = {
      {"OnStart",
       [](RecordedTask& t, bool& thrown) {
         t.task.OnStart = [&](TDownTask*) { ThrowOnce(thrown, std::runtime_error("start handler failed")); };
       },
       "start handler failed", "start handler failed"},
      // Raised from inside the transfer: the exception must not cross libcurl.
      {"OnWorking",
       [](RecordedTask& t, bool& thrown) {
         t.task.OnWorking = [&](int32_t, double, double, double) {
           ThrowOnce(thrown, std::runtime_error("working handler failed"));
         };
       },
       "working handler failed", "working handler failed"},
      {"OnBaseSegmentWorking, not a std::exception",
       [](RecordedTask& t, bool& thrown) {
         t.task.OnBaseSegmentWorking = [&](double, double) { ThrowOnce(thrown, 42); };
       },
       "unknown exception", "unknown exception"},
      {"OnSegmentCompleted",
       [](RecordedTask& t, bool& thrown) {
         auto record = t.task.OnSegmentCompleted;
         // record is copied because arm returns before the handler first runs; thrown refers to
         // the variable in the test.
         t.task.OnSegmentCompleted = [&thrown, record](int32_t count, int32_t work, int32_t size) {
           record(count, work, size);
           // Leaves out the first event, which reports 0 bytes, so the failure comes after a range
           // has been completed.
           if (work > 0) ThrowOnce(thrown, std::runtime_error("segment handler failed"));
         };
       },
       "segment handler failed", "segment handler failed"},
      {"OnFinished",
       [](RecordedTask& t, bool& thrown) {
         auto record = t.task.OnFinished;
         t.task.OnFinished = [&thrown, record](TDownTask* sender, void* owner) {
           record(sender, owner);
           ThrowOnce(thrown, std::runtime_error("finished handler failed"));
         };
       },
       "finished handler failed", "finished handler failed"},
      // The error handler itself fails on the error of a refused HEAD: only the log is left.
      {"OnError",
       [](RecordedTask& t, bool& thrown) {
         // A failed ASSERT leaves only this lambda, not the test, which would go on without the
         // fault.
         ASSERT_TRUE(t.service.Fault("method=HEAD action=status code=503 times=1"));
         auto record = t.task.OnError;
         t.task.OnError = [&thrown, record](const std::string& source, int32_t code, const std::string& text) {
           // Records before it throws, so the HTTP error is found in errors while the handler's
           // own failure is looked for in the log.
           record(source, code, text);
           ThrowOnce(thrown, std::runtime_error("error handler failed"));
         };
       },
       "HTTP error 503", "error handler failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir logDir;
    const auto log = logDir / "debug.log";
    ::setenv("KORVELA_DEBUG_LOG", log.c_str(), 1);
    bool thrown = false;
    RecordedTask t;
    const std::string content = t.AddRemoteFile("song.mp4", 3000000);
    t.task.RetryPauseMs = 50;
    t.task.SetRatedSpeed(kNoSpeedLimit);
    c.arm(t, thrown);
    t.task.Start();
    const std::string line = std::string("Error.Download: ") + c.logged + "\n";
    // All three conditions are needed, as their order differs by case: the OnFinished handler sets
    // finished before it throws, and the log line comes later still. The result is kept so that
    // the variable is unset before a failed assertion leaves the test.
    const bool done =
        PumpUntil([&] { return t.finished && thrown && ReadFile(log).find(line) != std::string::npos; }, kLongWaitMs);
    ::unsetenv("KORVELA_DEBUG_LOG");
    ASSERT_TRUE(done) << ReadFile(log);
    EXPECT_THAT(t.errors, ::testing::Contains(c.error));
    // The failure ended at most one pass; the next one completed the file.
    EXPECT_EQ(ReadFile(t.CacheFile()), content);
  }
}

// The address and folder are changed in the middle of a transfer. The running worker must finish
// the old file in the old folder, while the task's own getters give the new values at once.
TEST(DownTask, ANewAddressOrFolderTakesEffectAtTheNextStart) {
  RecordedTask t;
  const std::string first = t.AddRemoteFile("song.mp4", 5000000, 1);
  const std::string second = t.AddRemoteFile("other.mp4", 3000000, 2);
  const std::string firstName = t.Name(), secondName = CacheFileNameFromUrl(t.service.Url("/other.mp4"));
  const test::TempDir otherDir;
  t.task.RetryPauseMs = 50;
  t.task.SetRatedSpeed(kNoSpeedLimit);
  bool changed = false;
  t.task.OnWorking = [&](int32_t, double, double, double) {
    // OnWorking is raised repeatedly; one change is enough.
    if (changed) return;
    changed = true;
    t.task.SetFileUrl(t.service.Url("/other.mp4"));
    t.task.SetTargetDir(otherDir.path().string());
  };
  ASSERT_TRUE(t.RunToFinish());
  ASSERT_TRUE(changed);
  // The running worker kept its address and folder.
  EXPECT_EQ(ReadFile(t.cache / firstName), first);
  EXPECT_EQ(ReadCacheIndexSize(t.cache.path(), firstName), 5000000);
  EXPECT_FALSE(std::filesystem::exists(otherDir / secondName));
  for (const auto& request : t.service.Requests()) EXPECT_THAT(request, HasSubstr("/song.mp4"));
  EXPECT_EQ(t.task.CacheFullName(), (otherDir / secondName).string());

  // Start leaves a held worker alone, so without this Stop the new address would not be used. The
  // finished flag must be cleared too, or RunToFinish would return before the run.
  t.task.Stop();
  t.finished = false;
  t.task.OnWorking = nullptr;
  ASSERT_TRUE(t.RunToFinish());
  EXPECT_EQ(ReadFile(otherDir / secondName), second);
  // The first run made requests for /song.mp4, so this relies on the earlier read of Requests()
  // having taken those out of the list.
  for (const auto& request : t.service.Requests()) EXPECT_THAT(request, HasSubstr("/other.mp4"));
}

TEST(DownTask, RatedSpeedThrottlesOnlyBeyondTheBaseWindowAndTwoSegments) {
  TDownTask idle;
  idle.SetRatedSpeed(0);
  EXPECT_EQ(idle.RatedSpeed(), 292864.0);  // 0 is ignored
  idle.Stop();                             // no worker: nothing to do
  idle.Start();                            // no URL: no worker
  EXPECT_EQ(idle.DownThread(), nullptr);

  struct Case {
    const char* name;
    double rated;
    // Bytes already played. At 7340032 of 8388608 only 1048576 bytes are left ahead of playback,
    // so the slow rate must not hold them back.
    int32_t usedSize;
    bool throttled;
  };
  const Case cases[] = {
      {"far ahead of playback", 20000, 0, true},
      {"right ahead of playback", 20000, 7 * 1048576, false},
      {"no limit", -1, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the task, because the handler refers to it and the task's destructor may
    // still raise events.
    bool sawBase = false;
    RecordedTask t;
    const std::string content = t.AddRemoteFile("song.mp4", 8 * 1048576);
    t.task.RetryPauseMs = 50;
    t.task.SetRatedSpeed(c.rated);
    t.task.SetUsedSize(c.usedSize);
    t.task.OnBaseSegmentWorking = [&](double, double) { sawBase = true; };
    t.task.Start();
    const auto pausing = [&] { return t.task.DownThread() && t.task.DownThread()->ShouldSleep() > 0; };
    // Ends on whichever comes first: a case without throttling has to reach the finish without
    // ever being seen in a pause.
    ASSERT_TRUE(PumpUntil([&] { return t.finished || pausing(); }, kLongWaitMs));
    EXPECT_EQ(pausing(), c.throttled);
    if (pausing()) {
      EXPECT_GT(t.task.SegmentCount(), 2);
      // At 20000 bytes per second one segment of 2097152 bytes is due to take about 105 s, longer
      // than kLongWaitMs. The file can be finished in time only if the new limit also cuts short a
      // pause already begun.
      t.task.SetRatedSpeed(-1);  // the running pause is recomputed and ends
    }
    ASSERT_TRUE(PumpUntil([&] { return t.finished; }, kLongWaitMs));
    EXPECT_TRUE(sawBase);  // the first 2 MiB are always right ahead of playback
    EXPECT_EQ(ReadFile(t.CacheFile()), content);
  }
}

// The service answers each range request with all 32 MiB. The task must pick out its 2 MiB while
// the rest streams past, which the growth of resident memory makes visible.
TEST(DownTask, AServerIgnoringRangesFillsTheCacheWithoutHoldingTheWholeFile) {
  RecordedTask t;
  constexpr size_t kSize = 32 * 1048576;
  const std::string content = t.AddRemoteFile("song.mp4", kSize);
  ASSERT_TRUE(t.service.Fault("method=GET action=whole"));
  t.task.RetryPauseMs = 50;
  t.task.SetRatedSpeed(kNoSpeedLimit);
  // Taken after content was built, so the test's own 32 MiB copy is not counted as growth.
  const int64_t before = test::ResidentBytes();
  ASSERT_GT(before, 0);
  int64_t peak = before;
  t.task.OnWorking = [&](int32_t, double, double, double) { peak = std::max(peak, test::ResidentBytes()); };
  ASSERT_TRUE(t.RunToFinish());
  EXPECT_TRUE(t.errors.empty());
  RecordProperty("rss_growth_kib", static_cast<int>((peak - before) / 1024));
  // One 2 MiB segment is held at a time, never the 32 MiB answer.
  if (test::kResidentMemoryShowsLiveBlocks) {
    // Leaves room for buffers and the allocator, yet stays far below the 32 MiB that a fully held
    // answer would add.
    EXPECT_LT(peak - before, 12 * 1048576);
  }
  EXPECT_EQ(ReadFile(t.CacheFile()), content);
  // One event for what was cached before, then one for each of the 16 ranges: 17.
  EXPECT_EQ(t.segments.size(), kSize / kSegmentSize + 1);
}

// Another pass could not mend this, so unlike a network error it is not retried: OnFinished
// follows the error directly, and no GET is sent.
TEST(DownTask, ACacheFileLongerThanTheRemoteFileIsOneErrorAndEndsTheWorker) {
  RecordedTask t;
  const std::string content = t.AddRemoteFile("song.mp4", 1000);
  // 2000 bytes against 1000 on the server. With no size in the index, only the HEAD can reveal the
  // difference.
  WriteFile(t.CacheFile(), content + content);
  t.task.RetryPauseMs = 50;
  t.task.Start();
  ASSERT_TRUE(PumpUntil([&] { return t.finished; }, 5000));
  PumpFor(300);  // six retry pauses: no pass follows
  EXPECT_THAT(t.errors, ElementsAre("the cache file is longer than the file on the server"));
  EXPECT_THAT(t.service.Requests(), ElementsAre("HEAD /song.mp4"));
  EXPECT_THAT(t.events, ElementsAre("start", "segment", "error", "finished"));
}

// The cache name must depend on more than the last part of the address; otherwise the second
// download would take the first file for its own beginning.
TEST(DownTask, TwoAddressesEndingInTheSameFileNameGetTheirOwnCacheFiles) {
  RecordedTask a("a/video.mp4");
  const std::string first = a.AddRemoteFile("a/video.mp4", 3000000, 1);
  const std::string second = a.AddRemoteFile("b/video.mp4", 5000000, 2);
  a.task.RetryPauseMs = 50;
  ASSERT_TRUE(a.RunToFinish());
  // The second song is cached into the same folder once the first is complete.
  TDownTask b;
  b.SetFileUrl(a.service.Url("/b/video.mp4"));
  b.SetTargetDir(a.cache.path().string());
  b.RetryPauseMs = 50;
  std::vector<std::string> errors;
  bool finished = false;
  b.OnError = [&](const std::string&, int32_t, const std::string& text) { errors.push_back(text); };
  b.OnFinished = [&](TDownTask*, void*) { finished = true; };
  b.Start();
  ASSERT_TRUE(PumpUntil([&] { return finished; }, kLongWaitMs));
  // errors and finished are declared after b and so are destroyed before it; the worker has to be
  // gone by then.
  b.Stop();
  EXPECT_TRUE(errors.empty());
  EXPECT_NE(b.CacheFileName(), a.Name());
  // Compared whole; a mismatch of random bytes would only flood the log.
  EXPECT_TRUE(ReadFile(a.CacheFile()) == first);
  EXPECT_TRUE(ReadFile(a.cache / b.CacheFileName()) == second);
  // Both sizes stand in the same index: storing the second must not disturb the first.
  EXPECT_EQ(ReadCacheIndexSize(a.cache.path(), a.Name()), 3000000);
  EXPECT_EQ(ReadCacheIndexSize(a.cache.path(), b.CacheFileName()), 5000000);
}

// A file beyond 4 GiB, cached up to 4 GiB in an earlier run. Both files are
// sparse: only the last 3 MiB of the remote one are written.
TEST(DownTask, AFileBeyondFourGiBKeepsItsSizesProgressAndSegmentsWhole) {
  constexpr int64_t kCached = int64_t{4} << 30;             // 2048 segments
  constexpr int64_t kSize = kCached + 3 * 1048576 + 12345;  // 4298125369
  RecordedTask t("big.mp4");
  const std::string tail = t.AddSparseRemoteFile("big.mp4", kSize, kCached, 7);
  WriteFile(t.CacheFile(), "");
  std::filesystem::resize_file(t.CacheFile(), kCached);
  t.task.RetryPauseMs = 50;
  // Playback has consumed the cached part: what is left lies in the base window.
  t.task.SetUsedSize(kCached + kSegmentSize);
  EXPECT_EQ(t.task.UsedSize(), kCached + kSegmentSize);
  std::vector<double> progress;
  auto record = t.task.OnSegmentCompleted;
  t.task.OnSegmentCompleted = [&](int32_t count, int64_t work, int64_t size) {
    record(count, work, size);
    progress.push_back(t.task.Progress());
  };
  int working = 0, base = 0;
  t.task.OnWorking = [&](int32_t count, double, double percent, double) {
    ++working;
    // 2048 while the first missing range arrives, 2049 during the second.
    EXPECT_TRUE(count == 2048 || count == 2049) << count;
    EXPECT_TRUE(percent >= 99.9 && percent <= 100) << percent;
  };
  t.task.OnBaseSegmentWorking = [&](double, double) { ++base; };
  ASSERT_TRUE(t.RunToFinish());

  // The streamed text is evaluated only if the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(t.errors.empty()) << t.errors.front();
  EXPECT_THAT(t.service.Requests(), ElementsAre("HEAD /big.mp4", "GET /big.mp4 bytes=4294967296-4297064447",
                                                "GET /big.mp4 bytes=4297064448-4299161599"));
  EXPECT_THAT(t.segments, ElementsAre(Segment{2048, kCached, 0}, Segment{2049, kCached + kSegmentSize, kSize},
                                      Segment{2049, kSize, kSize}));
  // -1 while the size is unknown; then 4297064448 of 4298125369 bytes, which is 99.975 percent and
  // rounds to 99.98.
  EXPECT_THAT(progress, ElementsAre(-1, 99.98, 100));
  EXPECT_GT(working, 0);
  EXPECT_GT(base, 0);  // the whole rest was right ahead of playback
  EXPECT_EQ(t.task.FileSize(), kSize);
  EXPECT_EQ(t.task.WorkSize(), kSize);
  EXPECT_EQ(t.task.SegmentCount(), 2049);
  EXPECT_EQ(t.task.ReadStoredFileSize(), kSize);
  EXPECT_THAT(ReadFile(t.cache / "cache.dat"), HasSubstr(t.Name() + "=4298125369"));
  EXPECT_TRUE(t.task.IsCacheComplete());
  EXPECT_EQ(FileLengthOf(t.CacheFile()), kSize);
  // Asks for one byte more than tail holds, so surplus bytes after the end would make the
  // comparison fail.
  EXPECT_EQ(test::ReadRange(t.CacheFile(), kCached, tail.size() + 1), tail);
}

}  // namespace
}  // namespace korvela
