#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "cache/site_tester.h"
#include "state/module_parts.h"

namespace korvela {

// The cache-server speed test: downloads every server's test file RepeatTimes
// times, one at a time, and sorts the servers by the time taken. One per program.
class TDownTester : public ISpeedTester {
 public:
  TDownTester() = default;
  // Waits for runs started with StartInThrd (handling main-thread hand-overs).
  ~TDownTester() override;
  TDownTester(const TDownTester&) = delete;
  TDownTester& operator=(const TDownTester&) = delete;

  void AddServer(const std::string& serverId, const std::string& testUrl) override;
  // A whole run on the calling thread. Runs on one tester take turns.
  void Start();
  // A run on a worker thread; OnFinishDownTest follows on the main thread.
  void StartInThrd();

  int32_t RepeatTimes() const override { return FRepeatTimes; }
  void SetRepeatTimes(int32_t value) { FRepeatTimes = value; }
  // Names in list order joined by ";".
  std::string Summary() const override;
  // What the service hears of a run: StartInThrd with `onFinished` as its end.
  void StartTest(std::function<void()> onFinished) override;
  std::vector<TSpeedSiteResult> SiteResults() const override;
  // The last run as JSON text (Summary, RepeatTimes, TesterList).
  std::string Report() const;
  TSiteTesterList& TesterList() { return FTesterList; }
  const TSiteTesterList& TesterList() const { return FTesterList; }

  // Longest time one test download may take, so a stalled server cannot hold the run.
  uint32_t DownloadTimeoutMs = 30000;

  std::function<void(TDownTester* sender)> OnFinishDownTest;

 private:
  int32_t FRepeatTimes = 1;
  TSiteTesterList FTesterList;
  std::mutex runMutex_;
  std::atomic<int> runningThreads_{0};
};

}  // namespace korvela
