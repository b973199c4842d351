#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "cache/down_pacing.h"
#include "platform/date_time.h"
#include "platform/guarded.h"

namespace korvela {

class TKxDownThread;

enum class TDownTaskState { dksNone = 0, dksDoing = 1, dksStoped = 2, dksCompleted = 3, dksError = 4 };

// A download order: a file the user asked for, fetched by its own worker into
// TargetDir/TargetFile. Lives on the main thread; changes of what the page shows
// are told through OnDownTaskChanged with the names of the changed fields.
class TKxDownTask {
 public:
  using TKxDownTaskChangeEvent = std::function<void(TKxDownTask* downTask, const std::string& changedFields)>;

  static constexpr double kDefaultRatedSpeed = 4194304.0;

  TKxDownTask();
  ~TKxDownTask();
  TKxDownTask(const TKxDownTask&) = delete;
  TKxDownTask& operator=(const TKxDownTask&) = delete;

  void Start();
  // Asks the worker to stop and returns once it has ended and is freed; only the
  // worker's own hand-overs run meanwhile. Called from a change the worker handed
  // over, it lets go of the worker at once (freed after its end).
  void Stop();
  // Frees a worker that has ended by itself; true when one was freed.
  bool ReleaseEndedWorker();

  TDownTaskState State() const;
  double Progress() const;
  // The order as the page lists it (seven string members).
  std::string ToJson() const;

  const std::string& TaskNumber() const { return FTaskNumber; }
  void SetTaskNumber(const std::string& v) { FTaskNumber = v; }
  const std::string& TaskName() const { return FTaskName; }
  void SetTaskName(const std::string& v) { FTaskName = v; }
  // A running worker keeps the address and target it started with; new ones take
  // effect at the next start.
  std::string FileURL() const;
  void SetFileURL(const std::string& v);
  std::string TargetDir() const;
  void SetTargetDir(const std::string& v);
  std::string TargetFile() const;
  void SetTargetFile(const std::string& v);
  // TargetDir/TargetFile; the URL's file name when TargetFile is empty.
  std::string TargetPath() const;
  int64_t FileSize() const { return FFileSize; }
  void SetFileSize(int64_t value);
  int64_t WorkSize() const { return FWorkSize; }
  void SetWorkSize(int64_t value) { FWorkSize = value; }
  double UsedTime() const { return FUsedTime; }
  void SetUsedTime(double value) { FUsedTime = value; }
  int32_t OrdNo() const { return FOrdNo; }
  void SetOrdNo(int32_t value) { FOrdNo = value; }
  TDateTime StartTime() const { return FStartTime; }
  void SetStartTime(TDateTime value) { FStartTime = value; }
  TDateTime EndTime() const { return FEndTime; }
  void SetEndTime(TDateTime value) { FEndTime = value; }
  double RatedSpeed() const { return FRatedSpeed; }
  // Below 0 and the current value are ignored.
  void SetRatedSpeed(double value);
  const std::string& ErrorText() const { return FErrorText; }
  // A new text marks the order failed.
  void SetErrorText(const std::string& value);
  // Marks the order failed with `text`, also when that text is already stored: a
  // retry that fails the same way is still a failure, not a stopped order.
  void SetFailed(const std::string& text);
  bool OnError() const { return FOnError; }
  // Stopped by the user: waits until started again (or StartAll), not for a free place.
  bool Paused() const { return FPaused; }
  // Stops the worker as Stop does and marks the order paused.
  void Pause();
  bool Completed() const { return FCompleted; }
  void SetCompleted(bool value) { FCompleted = value; }
  TKxDownThread* DownThrd() const { return FDownThrd.get(); }

  // Silence from the server that fails a transfer; a worker keeps the value it started with.
  uint32_t ReadTimeoutMs = kCacheReadTimeoutMs;
  TKxDownTaskChangeEvent OnDownTaskChanged;

  // Raises OnDownTaskChanged; an error of the handler is swallowed.
  void Changed(const std::string& fields);

 private:
  std::string FTaskNumber;
  std::string FTaskName;
  struct Target {
    std::string FileURL, TargetDir, TargetFile;
  };
  TGuarded<Target> target_;
  std::atomic<int64_t> FFileSize{0};
  std::atomic<int64_t> FWorkSize{0};
  std::atomic<double> FUsedTime{0};
  int32_t FOrdNo = 0;
  TDateTime FStartTime = 0;
  TDateTime FEndTime = 0;
  std::atomic<double> FRatedSpeed{kDefaultRatedSpeed};
  std::string FErrorText;
  bool FOnError = false;
  bool FPaused = false;
  bool FCompleted = false;
  std::unique_ptr<TKxDownThread> FDownThrd;
  // Lets a worker's end notice find out whether the order still exists.
  std::shared_ptr<TKxDownTask*> self_ = std::make_shared<TKxDownTask*>(this);
};

}  // namespace korvela
