#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "cache/cache_place.h"
#include "cache/down_pacing.h"
#include "platform/guarded.h"

namespace korvela {

class TDownThread;

// The download of one song file into the cache folder `TargetDir`, in 2 MiB
// ranges appended to the cache file, resumable from the file's length, with the
// full size kept in the folder's "cache.dat". Lives on the main thread; its
// worker hands every event to the main thread and waits until the handler has run.
class TDownTask {
 public:
  using TDownTaskStartEvent = std::function<void(TDownTask* sender)>;
  using TDownTaskFinishedEvent = std::function<void(TDownTask* sender, void* owner)>;
  using TDownTaskWorkingEvent =
      std::function<void(int32_t segmentCount, double segmentProgress, double progress, double downSpeed)>;
  using TDownTaskSegmentEvent = std::function<void(int32_t segmentCount, int64_t workSize, int64_t fileSize)>;
  using TDownTaskErrorEvent =
      std::function<void(const std::string& source, int32_t errCode, const std::string& errDescription)>;
  using TDownTaskBaseSegmentWorkingEvent = std::function<void(double progress, double downSpeed)>;

  static constexpr double kDefaultRatedSpeed = 292864.0;

  explicit TDownTask(void* owner = nullptr);
  ~TDownTask();
  TDownTask(const TDownTask&) = delete;
  TDownTask& operator=(const TDownTask&) = delete;

  // Starts the worker unless it has already run (an ended worker stays until Stop).
  void Start();
  // Asks the worker to stop and returns once it has ended and is freed. Only the
  // worker's own hand-overs run meanwhile (its last events are raised), no other
  // main-loop work. Main thread only. Called from one of this task's own handlers,
  // it lets go of the worker at once: that worker raises nothing more and is freed
  // after its end; the task may then be started again or destroyed.
  void Stop();

  // A running worker keeps the address and folder it started with; new ones take
  // effect at the next start.
  std::string FileUrl() const;
  void SetFileUrl(const std::string& value);
  std::string TargetDir() const;
  void SetTargetDir(const std::string& value);
  // The address and folder, taken together.
  TCachePlace Place() const;
  double RatedSpeed() const { return FRatedSpeed; }
  // 0 and the current value are ignored; -1 turns throttling off.
  void SetRatedSpeed(double value);
  int64_t FileSize() const { return FFileSize; }
  void SetFileSize(int64_t value) { FFileSize = value; }
  int64_t WorkSize() const { return FWorkSize; }
  void SetWorkSize(int64_t value) { FWorkSize = value; }
  int64_t UsedSize() const { return FUsedSize; }
  void SetUsedSize(int64_t value) { FUsedSize = value; }
  TDownThread* DownThread() const { return FDownThread.get(); }
  void* Owner() const { return FOwner; }

  std::string CacheFullName() const;
  std::string CacheFileName() const;
  std::string CacheDomain() const;
  int32_t SegmentCount() const;
  double Progress() const;   // percent with two decimals; -1 while the size is unknown
  double DownSpeed() const;  // the worker's; 0 without one

  // Sets FileSize; a size above 0 is also recorded in the index (errors ignored).
  void StoreFileSize(int64_t value);
  int64_t ReadStoredFileSize() const;
  bool IsCacheComplete() const;
  void DoFinished();

  // Pause between two download passes; a test may shorten it. Read at start.
  uint32_t RetryPauseMs = kRetryPauseMs;
  // Longest silence of the server within a request. Read at start.
  uint32_t ReadTimeoutMs = kCacheReadTimeoutMs;

  TDownTaskStartEvent OnStart;
  TDownTaskFinishedEvent OnFinished;
  TDownTaskWorkingEvent OnWorking;
  TDownTaskSegmentEvent OnSegmentCompleted;
  TDownTaskErrorEvent OnError;
  TDownTaskBaseSegmentWorkingEvent OnBaseSegmentWorking;

 private:
  void* FOwner;
  TGuarded<TCachePlace> place_;
  std::atomic<double> FRatedSpeed{kDefaultRatedSpeed};
  std::atomic<int64_t> FFileSize{0};
  std::atomic<int64_t> FWorkSize{0};
  std::atomic<int64_t> FUsedSize{0};
  std::unique_ptr<TDownThread> FDownThread;
};

}  // namespace korvela
