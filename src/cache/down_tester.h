#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cache/site_tester.h"
#include "state/module_parts.h"

namespace korvela {

// The figures of one speed-test run, taken under the run's own lock: a value no
// later run can change.
struct TDownTestResult {
  std::vector<TSpeedSiteResult> Sites;  // in the sorted order
  std::string Summary;
  int32_t RepeatTimes = 1;
  std::string Report;
};

// The cache-server speed test: downloads every server's test file RepeatTimes
// times, one at a time, and sorts the servers by the time taken. One per program.
class TDownTester : public ISpeedTester {
 public:
  TDownTester() = default;
  // Ends the test downloads of running runs and waits for their threads; only the
  // runs' own hand-overs are handled meanwhile, and a run ending now raises nothing.
  ~TDownTester() override;
  TDownTester(const TDownTester&) = delete;
  TDownTester& operator=(const TDownTester&) = delete;

  void AddServer(const std::string& serverId, const std::string& testUrl) override;
  // A whole run on the calling thread; its figures become the last result and are
  // returned. Runs on one tester take turns.
  TDownTestResult Start();
  // A run on a worker thread; OnFinishDownTest follows on the main thread, where the
  // run's own figures are the last result while the handler runs.
  void StartInThrd();

  int32_t RepeatTimes() const override { return FRepeatTimes; }
  void SetRepeatTimes(int32_t value) { FRepeatTimes = value; }
  // Names in list order joined by ";" (of the last result once there is one).
  std::string Summary() const override;
  // What the service hears of a run: StartInThrd with `onFinished` as its end.
  void StartTest(std::function<void()> onFinished) override;
  // Of the last result; the servers with no figures before the first run.
  std::vector<TSpeedSiteResult> SiteResults() const override;
  // The last run as JSON text (Summary, RepeatTimes, TesterList).
  std::string Report() const;
  TSiteTesterList& TesterList() { return FTesterList; }
  const TSiteTesterList& TesterList() const { return FTesterList; }

  // Longest time one test download may take, so a stalled server cannot hold the run.
  uint32_t DownloadTimeoutMs = 30000;

  std::function<void(TDownTester* sender)> OnFinishDownTest;

 private:
  // Shared with the run threads, which may outlive the tester when its own finish
  // handler destroys it.
  struct Runs {
    std::atomic<int> running{0};
    std::atomic<bool> closing{false};
    int inFinishHandler = 0;  // main thread only
  };

  // The figures as the list holds them now, for a run of `repeatTimes` rounds.
  TDownTestResult Figures(int32_t repeatTimes) const;
  // The last result, or the list's figures before any run.
  TDownTestResult Current() const;
  void Publish(const TDownTestResult& result);
  void RaiseFinished(const TDownTestResult& result);

  std::atomic<int32_t> FRepeatTimes{1};
  TSiteTesterList FTesterList;
  std::mutex runMutex_;
  mutable std::mutex resultMutex_;
  std::optional<TDownTestResult> result_;
  std::shared_ptr<Runs> runs_ = std::make_shared<Runs>();
};

}  // namespace korvela
