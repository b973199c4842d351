/*
 * Measures how fast the cache servers deliver their test files and keeps the outcome as one result
 * value. Start does a whole run under runMutex_: download in rounds, sort, take the figures,
 * publish them. StartInThrd puts Start on a detached thread and hands the finish event to the main
 * thread, while the shared Runs counters tell the destructor when it may stop waiting. Readers
 * copy the last result under resultMutex_, so once there is one they do not wait for a run in
 * progress.
 */
#include "cache/down_tester.h"

#include <glib.h>

#include <charconv>
#include <exception>
#include <filesystem>
#include <thread>

#include "platform/debug_log.h"
#include "platform/main_thread.h"
#include "state/json_text_writer.h"

namespace korvela {
namespace {

// A JSON number that always shows a fraction: 2 is written 2.0.
std::string FractionNumber(double value) {
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  std::string text(buf, end);
  // The shortest form of 2 is "2" and gets ".0" added; 0.5 and 1e+20 already have a point or an
  // exponent and stay as they are.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

TDownTester::~TDownTester() {
  runs_->closing = true;
  // A run whose finish handler is destroying the tester is not waited for: its
  // thread waits for that very handler, and touches only the shared Runs after it.
  const std::shared_ptr<Runs> runs = runs_;
  // With two runs, one of them in the handler that destroys the tester, the wait ends when running
  // has dropped from 2 to 1 and so equals inFinishHandler.
  ServeHandoversUntil(
      this, [runs] { return runs->running == runs->inFinishHandler; }, kWaitForever);
}

void TDownTester::AddServer(const std::string& serverId, const std::string& testUrl) {
  FTesterList.Add(std::make_unique<TSiteTester>(serverId, testUrl));
}

TDownTestResult TDownTester::Start() {
  std::lock_guard lock(runMutex_);
  const std::shared_ptr<Runs> runs = runs_;
  const auto closing = [runs] { return runs->closing.load(); };
  // Test files go to a private temporary folder, removed after the run.
  const int32_t rounds = FRepeatTimes;
  // When no folder can be made, nothing is reset or downloaded, and the figures come from the list
  // as it stands.
  if (gchar* made = g_dir_make_tmp("korvela-speedtest-XXXXXX", nullptr)) {
    const std::filesystem::path folder(made);
    g_free(made);
    for (size_t i = 0; i < FTesterList.Count(); ++i) FTesterList[i].Reset();
    // The servers take turns within a round: A and B with three rounds go A, B, A, B, A, B.
    // Closing is checked before each download.
    for (int32_t round = 0; round < rounds && !closing(); ++round)
      for (size_t i = 0; i < FTesterList.Count() && !closing(); ++i)
        FTesterList[i].Download(folder, DownloadTimeoutMs, closing);
    FTesterList.SortBySpeed();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  TDownTestResult result = Figures(rounds);
  Publish(result);
  return result;
}

void TDownTester::StartInThrd() {
  const std::shared_ptr<Runs> runs = runs_;
  // Counted before the thread exists, so the destructor cannot miss a run that is just starting.
  // The thread's last statement takes it back, or the outer catch when no thread could be made.
  ++runs->running;
  try {
    std::thread([this, runs] {
      try {
        const TDownTestResult result = Start();
        RunOnMainThread(
            [this, runs, &result] {
              if (runs->closing) return;  // the tester is going: nobody to tell
              ++runs->inFinishHandler;
              RaiseFinished(result);
              --runs->inFinishHandler;
            },
            this);
      } catch (const std::exception& e) {
        DebugLog(std::string("Error.DownTester: ") + e.what());
      } catch (...) {
        DebugLog("Error.DownTester: unknown exception");
      }
      // Goes through the thread's own pointer to Runs, as the tester may be gone by now.
      --runs->running;
    }).detach();
  } catch (...) {
    --runs->running;
  }
}

void TDownTester::RaiseFinished(const TDownTestResult& result) {
  // The handler reads this run's figures, whatever a later run has done to the list.
  Publish(result);
  try {
    // The handler may destroy this tester, so no member is used after the call.
    if (OnFinishDownTest) OnFinishDownTest(this);
  } catch (const std::exception& e) {
    DebugLog(std::string("Error.DownTester: ") + e.what());
  } catch (...) {
    DebugLog("Error.DownTester: unknown exception");
  }
}

TDownTestResult TDownTester::Figures(int32_t repeatTimes) const {
  TDownTestResult result;
  std::vector<std::string> testers;
  for (size_t i = 0; i < FTesterList.Count(); ++i) {
    const TSiteTester& t = FTesterList[i];
    result.Sites.push_back({t.Name(), t.DownUrl(), t.UsedTime(), t.WorkSize()});
    result.Summary += (i ? ";" : "") + t.Name();
    testers.push_back(JsonObjectWriter()
                          .String("Name", t.Name())
                          .String("DownUrl", t.DownUrl())
                          .Integer("UsedTime", t.UsedTime())
                          .Integer("WorkSize", t.WorkSize())
                          .Raw("DownSpeed", FractionNumber(t.DownSpeed()))
                          .Text());
  }
  result.RepeatTimes = repeatTimes;
  result.Report = JsonObjectWriter()
                      .String("Summary", result.Summary)
                      .Integer("RepeatTimes", result.RepeatTimes)
                      .Raw("TesterList", JsonArrayText(testers))
                      .Text();
  return result;
}

TDownTestResult TDownTester::Current() const {
  {
    std::lock_guard lock(resultMutex_);
    if (result_) return *result_;
  }
  return Figures(FRepeatTimes);
}

void TDownTester::Publish(const TDownTestResult& result) {
  std::lock_guard lock(resultMutex_);
  result_ = result;
}

std::string TDownTester::Summary() const { return Current().Summary; }

std::string TDownTester::Report() const { return Current().Report; }

std::vector<TSpeedSiteResult> TDownTester::SiteResults() const { return Current().Sites; }

void TDownTester::StartTest(std::function<void()> onFinished) {
  // The handler is looked up when a run ends, so this one takes the place of any set earlier.
  OnFinishDownTest = [onFinished = std::move(onFinished)](TDownTester*) {
    if (onFinished) onFinished();
  };
  StartInThrd();
}

}  // namespace korvela
