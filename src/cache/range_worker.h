#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/date_time.h"

namespace korvela {

class THttpTransfer;

// The thread and the progress counters of a ranged download worker (the cache
// download and the download orders): bytes of the running request, its time,
// speed and throttling pause.
class TRangeWorker {
 public:
  TRangeWorker() = default;
  virtual ~TRangeWorker();  // joins the thread; ask it to stop first
  TRangeWorker(const TRangeWorker&) = delete;
  TRangeWorker& operator=(const TRangeWorker&) = delete;

  void Start();
  // Called on the worker thread right after it has ended (Ended() already true).
  std::function<void()> OnEnded;
  bool Started() const { return started_; }
  bool Ended() const { return ended_; }
  void RequestStop();
  bool StopRequested() const { return stop_; }
  // Waits for the thread, handling main-thread hand-overs meanwhile.
  void WaitForEnd();

  int32_t WorkSize() const { return FWorkSize; }
  double UsedTime() const { return FUsedTime; }
  // Percent of a segment received in the running request.
  double SegmentProgress() const;
  // Bytes per second of the running request; -1 before any time has passed.
  double DownSpeed() const;
  // The pause that holds the running request to `ratedSpeed`.
  void CalculateShouldSleep(double ratedSpeed);
  int32_t ShouldSleep() const { return FShouldSleep; }

 protected:
  virtual void Execute() = 0;

  // A request begins when the task had `lastWorkSize` bytes.
  void BeginRequest(int32_t lastWorkSize);
  // `workCount` bytes of the running request have arrived.
  void Account(int64_t workCount);
  int32_t LastWorkSize() const { return FLastWorkSize; }
  // Fetches the next 2 MiB range of `url` after the end of `file` (created when
  // missing) and appends the answer once it is whole; returns the file's new length.
  // Throws THttpError.
  int64_t AppendNextRange(THttpTransfer& http, const std::string& url, const std::string& file);
  // Pauses ShouldSleep ms in waits of at most 100 ms, ending early on a stop.
  void PauseSliced();
  // Waits `ms` unless a stop comes first; false when stopped.
  bool WaitOrStop(uint32_t ms);

 private:
  std::atomic<int32_t> FWorkSize{0};
  std::atomic<double> FUsedTime{0};
  TDateTime FStartTime = 0;
  std::atomic<int32_t> FLastWorkSize{0};
  std::atomic<int32_t> FShouldSleep{0};
  uint32_t startTick_ = 0;

  std::atomic<bool> started_{false};
  std::atomic<bool> ended_{false};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::thread thread_;
};

}  // namespace korvela
