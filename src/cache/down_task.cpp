#include "cache/down_task.h"

#include "cache/cache_index.h"
#include "cache/down_thread.h"
#include "cache/url_names.h"

namespace korvela {

int64_t FileLengthOf(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

TDownTask::TDownTask(void* owner) : FOwner(owner) {}

TDownTask::~TDownTask() { Stop(); }

void TDownTask::Start() {
  if (FFileUrl.empty()) return;
  if (!FDownThread) FDownThread = std::make_unique<TDownThread>(this);
  if (!FDownThread->Started()) FDownThread->Start();
}

void TDownTask::Stop() {
  if (!FDownThread) return;
  FDownThread->RequestStop();
  FDownThread->WaitForEnd();
  FDownThread.reset();
}

void TDownTask::SetRatedSpeed(double value) {
  if (value == FRatedSpeed || value == 0) return;
  FRatedSpeed = value;
  if (FDownThread) FDownThread->CalculateShouldSleep(value);
}

std::string TDownTask::CacheFullName() const { return FTargetDir + "/" + CacheFileName(); }

std::string TDownTask::CacheFileName() const { return CacheFileNameFromUrl(FFileUrl); }

std::string TDownTask::CacheDomain() const { return DomainFromUrl(FFileUrl); }

int32_t TDownTask::SegmentCount() const {
  const int32_t fileSize = FFileSize;
  if (fileSize > kSegmentSize - 1 || fileSize <= 0) return FWorkSize / kSegmentSize;
  return 1;
}

double TDownTask::Progress() const {
  const int32_t fileSize = FFileSize;
  return fileSize <= 0 ? -1 : PercentOf(FWorkSize, fileSize);
}

double TDownTask::DownSpeed() const { return FDownThread ? FDownThread->DownSpeed() : 0; }

void TDownTask::StoreFileSize(int32_t value) {
  FFileSize = value;
  if (value > 0) WriteCacheIndexSize(FTargetDir, CacheFileName(), value);
}

int32_t TDownTask::ReadStoredFileSize() const {
  const int64_t size = ReadCacheIndexSize(FTargetDir, CacheFileName());
  return size > 0 && size <= INT32_MAX ? static_cast<int32_t>(size) : 0;
}

bool TDownTask::IsCacheComplete() const {
  const int64_t length = FileLengthOf(CacheFullName());
  return length > 0 && length == ReadStoredFileSize();
}

void TDownTask::DoFinished() {
  if (OnFinished) OnFinished(this, FOwner);
}

}  // namespace korvela
