/*
 * Fills a cache file on a worker thread: each pass asks the server for the file's length, then
 * appends one range after another until the local length reaches it. While a range arrives, the
 * transfer calls back into HttpOnWork, which updates the sizes, raises progress events and may
 * slow the transfer. Handlers run through Handover, which holds the worker until they return.
 * DoFinished is handed over last, also after a stop.
 */
#include "cache/down_thread.h"

#include "cache/down_task.h"
#include "cache/http_transfer.h"
#include "platform/debug_log.h"

namespace korvela {

TDownThread::TDownThread(TDownTask* task)
    : FDownTask(task), place_(task->Place()), retryPauseMs_(task->RetryPauseMs), readTimeoutMs_(task->ReadTimeoutMs) {}

// The wait belongs here: left to the base destructor, Execute could still be using place_ and the
// other members after they were destroyed.
TDownThread::~TDownThread() {
  RequestStop();
  if (Started()) WaitForEnd();
}

void TDownThread::Execute() {
  DoBegin();
  while (!StopRequested() && !place_.IsCacheComplete()) {
    DoDownload();
    // A cache file longer than the remote file cannot be mended by asking again.
    if (StopRequested() || FCacheTooLong) break;
    WaitOrStop(retryPauseMs_);
  }
  TDownTask* task = FDownTask;
  try {
    Handover([task] { task->DoFinished(); });
  } catch (const std::exception& e) {
    ReportError(e.what());
  }
}

void TDownThread::DoBegin() {
  if (StopRequested()) return;
  TDownTask* task = FDownTask;
  task->SetWorkSize(FileLengthOf(place_.CacheFullName()));
  task->SetFileSize(place_.ReadStoredFileSize());
  try {
    Handover([task] {
      if (task->OnStart) task->OnStart(task);
    });
    RaiseSegmentCompleted();
  } catch (const std::exception& e) {
    ReportError(e.what());
  }
}

void TDownThread::RaiseSegmentCompleted() {
  TDownTask* task = FDownTask;
  const int32_t count = task->SegmentCount();
  const int64_t work = task->WorkSize(), size = task->FileSize();
  Handover([task, count, work, size] {
    if (task->OnSegmentCompleted) task->OnSegmentCompleted(count, work, size);
  });
}

void TDownThread::ReportError(const std::string& message) {
  TDownTask* task = FDownTask;
  const std::string source = place_.CacheDomain();
  try {
    Handover([task, source, message] {
      if (task->OnError) task->OnError(source, kDownloadErrorCode, message);
    });
  } catch (const std::exception& e) {
    // A failing error handler has nowhere else to go.
    DebugLog(std::string("Error.Download: ") + e.what());
  }
  DebugLog("Error.Download: " + message);
}

bool TDownThread::DoDownload() {
  TDownTask* task = FDownTask;
  const std::string cacheFile = place_.CacheFullName();
  // Measured anew for each pass, because a request that broke off had moved WorkSize ahead by
  // bytes that never reached the file.
  task->SetWorkSize(FileLengthOf(cacheFile));
  THttpTransfer http;
  http.ReadTimeoutMs = readTimeoutMs_;
  http.ConnectTimeoutMs = readTimeoutMs_;
  http.OnWork = [this](int64_t received) { return HttpOnWork(received); };
  http.ShouldStop = [this] { return StopRequested(); };
  try {
    const int64_t length = http.Head(place_.FileUrl);
    task->SetFileSize(length);
    place_.StoreFileSize(length);
    // Head gives -1 when the server names no length; no cache file counts as too long then.
    if (length > 0 && task->WorkSize() > length) {
      FCacheTooLong = true;
      throw THttpError("the cache file is longer than the file on the server");
    }
    while (task->WorkSize() < task->FileSize()) {
      task->SetWorkSize(AppendNextRange(http, place_.FileUrl, cacheFile));
      RaiseSegmentCompleted();
      if (StopRequested()) break;
    }
    return true;
  } catch (const std::exception& e) {
    // A failed request, or a handler that threw: either ends the pass as its error.
    ReportError(e.what());
    return false;
  }
}

bool TDownThread::HttpOnWork(int64_t workCount) {
  if (StopRequested()) return false;
  TDownTask* task = FDownTask;
  // Account comes first because the progress, speed and pause below are computed from what it
  // stores. WorkSize then becomes the file's length at the start of the request plus the bytes of
  // this range: 1000 on disk and 500 received give 1500.
  Account(workCount);
  task->SetWorkSize(workCount + LastWorkSize());
  const double segmentProgress = SegmentProgress(), speed = DownSpeed();
  const int32_t count = task->SegmentCount();
  const double progress = task->Progress();
  // Runs inside the transfer: a handler's exception ends the request (the transfer
  // keeps it from libcurl and throws it once libcurl has returned).
  Handover([task, count, segmentProgress, progress, speed] {
    if (task->OnWorking) task->OnWorking(count, segmentProgress, progress, speed);
  });
  const int64_t ahead = task->WorkSize() - task->UsedSize();
  if (ahead < kBaseWindow) {
    Handover([task, segmentProgress, speed] {
      if (task->OnBaseSegmentWorking) task->OnBaseSegmentWorking(segmentProgress, speed);
    });
  }
  // The pause runs inside the transfer's callback, so no further data is taken meanwhile. A small
  // lead over UsedSize skips it.
  if (task->SegmentCount() > 2 && ahead >= kBaseWindow && task->RatedSpeed() != kNoSpeedLimit) {
    CalculateShouldSleep(task->RatedSpeed());
    PauseSliced();
  }
  return !StopRequested();
}

}  // namespace korvela
