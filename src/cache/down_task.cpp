/*
 * Holds the settings and figures of one cache download and owns the worker that carries it out.
 * Start creates the worker and Stop lets go of it. The sizes and the rated speed are atomics, and
 * the address and folder sit together behind a guard, because the worker thread and the main
 * thread both deal with them. Paths, recorded sizes and completeness are asked of a fresh
 * TCachePlace copy.
 */
#include "cache/down_task.h"

#include "cache/down_thread.h"

namespace korvela {

TDownTask::TDownTask(void* owner) : FOwner(owner) {}

TDownTask::~TDownTask() { Stop(); }

void TDownTask::Start() {
  if (FileUrl().empty()) return;
  if (!FDownThread) FDownThread = std::make_unique<TDownThread>(this);
  if (!FDownThread->Started()) FDownThread->Start();
}

void TDownTask::Stop() {
  // Nothing of the task is touched once the wait is over: a handler may have freed
  // the task meanwhile.
  TRangeWorker::StopOrRelease(std::move(FDownThread));
}

void TDownTask::SetRatedSpeed(double value) {
  if (value == FRatedSpeed || value == 0) return;
  FRatedSpeed = value;
  if (FDownThread) FDownThread->CalculateShouldSleep(value);
}

std::string TDownTask::FileUrl() const { return place_.Get().FileUrl; }

void TDownTask::SetFileUrl(const std::string& value) {
  place_.Update([&](TCachePlace& place) { place.FileUrl = value; });
}

std::string TDownTask::TargetDir() const { return place_.Get().TargetDir; }

void TDownTask::SetTargetDir(const std::string& value) {
  place_.Update([&](TCachePlace& place) { place.TargetDir = value; });
}

TCachePlace TDownTask::Place() const { return place_.Get(); }

std::string TDownTask::CacheFullName() const { return Place().CacheFullName(); }

std::string TDownTask::CacheFileName() const { return Place().CacheFileName(); }

std::string TDownTask::CacheDomain() const { return Place().CacheDomain(); }

// Counts the whole ranges held: 4,500,000 bytes of a 5,000,000-byte file give 2. A known size
// below one range answers 1, even before a byte has arrived.
int32_t TDownTask::SegmentCount() const {
  const int64_t fileSize = FFileSize;
  // Fits 32 bits up to 4 PiB.
  if (fileSize > kSegmentSize - 1 || fileSize <= 0) return static_cast<int32_t>(FWorkSize / kSegmentSize);
  return 1;
}

double TDownTask::Progress() const {
  // Read once, because another thread may change the size between the check and the division.
  // 1,048,576 of 3,145,728 bytes give 33.33.
  const int64_t fileSize = FFileSize;
  return fileSize <= 0 ? -1 : PercentOf(static_cast<double>(FWorkSize), static_cast<double>(fileSize));
}

double TDownTask::DownSpeed() const { return FDownThread ? FDownThread->DownSpeed() : 0; }

void TDownTask::StoreFileSize(int64_t value) {
  FFileSize = value;
  Place().StoreFileSize(value);
}

int64_t TDownTask::ReadStoredFileSize() const { return Place().ReadStoredFileSize(); }

bool TDownTask::IsCacheComplete() const { return Place().IsCacheComplete(); }

void TDownTask::DoFinished() {
  if (OnFinished) OnFinished(this, FOwner);
}

}  // namespace korvela
