#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/date_time.h"

namespace korvela {

class THttpTransfer;

// Thrown on a worker whose task has let go of it (TRangeWorker::StopOrRelease): from
// there on the worker touches nothing of the task and ends. Not a std::exception,
// so no error handler of a pass takes it for a failed download.
struct TWorkerReleased {};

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
  // Called on the worker thread right after it has ended (Ended() already true);
  // not for a released worker.
  std::function<void()> OnEnded;
  bool Started() const { return started_; }
  bool Ended() const { return ended_; }
  void RequestStop();
  bool StopRequested() const { return stop_; }
  // Main thread: waits for the thread to end. Only this worker's own hand-overs run
  // meanwhile (it may be waiting in one); timers, page calls and other workers'
  // hand-overs wait, so none of them runs inside the caller's half-done change.
  // Not from inside this worker's own hand-over (see StopOrRelease).
  void WaitForEnd();

  // Main thread: a hand-over of this worker is running (its handler is on the stack).
  bool InOwnHandover() const { return handoverDepth_ > 0; }
  // Main thread: stops a worker its task has already taken out of its field, so a
  // handler run during the wait finds none to stop again. Waits for its end, or
  // releases it when asked from inside its own hand-over.
  static void StopOrRelease(std::unique_ptr<TRangeWorker> worker);

  int64_t WorkSize() const { return FWorkSize; }
  double UsedTime() const { return FUsedTime; }
  // Percent of a segment received in the running request.
  double SegmentProgress() const;
  // Bytes per second of the running request; -1 before any time has passed.
  double DownSpeed() const;
  // The pause that holds the running request to `ratedSpeed`.
  void CalculateShouldSleep(double ratedSpeed);
  int64_t ShouldSleep() const { return FShouldSleep; }

 protected:
  virtual void Execute() = 0;

  // A request begins when the task had `lastWorkSize` bytes.
  void BeginRequest(int64_t lastWorkSize);
  // `workCount` bytes of the running request have arrived.
  void Account(int64_t workCount);
  int64_t LastWorkSize() const { return FLastWorkSize; }
  // Fetches the next 2 MiB range of `url` after the end of `file` (created when
  // missing) and appends the answer once it is whole; returns the file's new length.
  // Throws THttpError.
  int64_t AppendNextRange(THttpTransfer& http, const std::string& url, const std::string& file);
  // Runs `fn` on the main thread as this worker's hand-over and waits until it has
  // run. An exception of `fn` is rethrown here as a std::exception; TWorkerReleased
  // is thrown when the task let go of the worker meanwhile.
  void Handover(const std::function<void()>& fn);
  // Pauses ShouldSleep ms in waits of at most 100 ms, ending early on a stop.
  void PauseSliced();
  // Waits `ms` unless a stop comes first; false when stopped.
  bool WaitOrStop(uint32_t ms);

 private:
  // Main thread, for a stop asked for inside the worker's own hand-over, where the
  // worker cannot be waited for (it waits for that very handler): asks it to stop
  // and lets go of it. The worker raises nothing more, touches nothing of its task
  // once the handler has returned, and is freed on the main thread after its end.
  static void Release(std::unique_ptr<TRangeWorker> worker);

  std::atomic<int64_t> FWorkSize{0};
  std::atomic<double> FUsedTime{0};
  TDateTime FStartTime = 0;
  std::atomic<int64_t> FLastWorkSize{0};
  std::atomic<int64_t> FShouldSleep{0};
  uint32_t startTick_ = 0;

  std::atomic<bool> started_{false};
  std::atomic<bool> ended_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> released_{false};  // written under mutex_
  int handoverDepth_ = 0;              // main thread only
  std::mutex mutex_;
  std::condition_variable cv_;
  std::thread thread_;
};

}  // namespace korvela
