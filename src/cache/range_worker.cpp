#include "cache/range_worker.h"

#include <algorithm>
#include <chrono>

#include "cache/down_pacing.h"
#include "platform/main_thread.h"
#include "platform/tick_count.h"

namespace korvela {

TRangeWorker::~TRangeWorker() {
  if (thread_.joinable()) thread_.join();
}

void TRangeWorker::Start() {
  if (started_.exchange(true)) return;
  thread_ = std::thread([this] {
    Execute();
    ended_ = true;
  });
}

void TRangeWorker::RequestStop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
}

void TRangeWorker::WaitForEnd() {
  if (!started_) return;
  PumpUntil([this] { return ended_.load(); }, kWaitForever);
  if (thread_.joinable()) thread_.join();
}

double TRangeWorker::SegmentProgress() const { return PercentOf(FWorkSize, kSegmentSize); }

double TRangeWorker::DownSpeed() const {
  const double used = FUsedTime;
  return used > 0 ? FWorkSize / used : -1;
}

void TRangeWorker::CalculateShouldSleep(double ratedSpeed) {
  FShouldSleep = SleepTime(FWorkSize, ratedSpeed, DownSpeed());
}

void TRangeWorker::BeginRequest(int32_t lastWorkSize) {
  FLastWorkSize = lastWorkSize;
  FStartTime = Now();
  startTick_ = TickCount();
  FWorkSize = 0;
  FUsedTime = 0;
}

void TRangeWorker::Account(int64_t workCount) {
  // The monotonic tick, not the time of day: a request running over midnight keeps its speed.
  FUsedTime = TicksSince(startTick_) / 1000.0;
  FWorkSize = static_cast<int32_t>(workCount);
}

void TRangeWorker::PauseSliced() {
  // FShouldSleep is read again after every slice: a new rated speed takes effect at once.
  const uint32_t begun = TickCount();
  for (;;) {
    const int64_t left = static_cast<int64_t>(FShouldSleep) - TicksSince(begun);
    if (left <= 0 || stop_) return;
    WaitOrStop(static_cast<uint32_t>(std::min<int64_t>(left, kPauseSliceMs)));
  }
}

bool TRangeWorker::WaitOrStop(uint32_t ms) {
  std::unique_lock lock(mutex_);
  return !cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
}

}  // namespace korvela
