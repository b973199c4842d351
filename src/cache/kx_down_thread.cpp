/*
 * Fetches an order's file in a single pass, resuming at the length already on disk. Sizes and
 * times of the running transfer are written to the order directly, while completion and failure go
 * through Handover because they notify the page. An error ends the worker without a retry.
 */
#include "cache/kx_down_thread.h"

#include <filesystem>

#include "cache/cache_place.h"
#include "cache/down_pacing.h"
#include "cache/http_transfer.h"
#include "cache/kx_down_task.h"
#include "platform/debug_log.h"

namespace korvela {

TKxDownThread::TKxDownThread(TKxDownTask* task)
    : FDownTask(task),
      url_(task->FileURL()),
      targetDir_(task->TargetDir()),
      target_(task->TargetPath()),
      readTimeoutMs_(task->ReadTimeoutMs) {}

TKxDownThread::~TKxDownThread() {
  RequestStop();
  if (Started()) WaitForEnd();
}

void TKxDownThread::Execute() {
  if (!StopRequested()) Download();
}

void TKxDownThread::Download() {
  TKxDownTask* task = FDownTask;
  THttpTransfer http;
  http.OnWork = [this](int64_t received) { return HttpOnWork(received); };
  http.ShouldStop = [this] { return StopRequested(); };
  http.ReadTimeoutMs = readTimeoutMs_;
  try {
    std::error_code ec;
    // A failure here is not reported at once; without the folder, opening the target in
    // AppendNextRange fails and gives the error.
    std::filesystem::create_directories(targetDir_, ec);
    const int64_t length = http.Head(url_);
    if (length <= 0) throw THttpError("the server did not tell the file's size");
    // Handover returns only after the size is set, so the loop below compares against the new
    // value.
    Handover([task, length] { task->SetFileSize(length); });
    const int64_t have = FileLengthOf(target_);
    if (have > length) throw THttpError("the file on disk is larger than the file on the server");
    task->SetWorkSize(have);
    while (task->WorkSize() < task->FileSize()) {
      task->SetWorkSize(AppendNextRange(http, url_, target_));
      // The worker's UsedTime covers the last request only: 12 seconds so far and a request of 3
      // make 15.
      task->SetUsedTime(task->UsedTime() + UsedTime());
      // Even after the last range a stop leaves the order uncompleted; the next start finds the
      // full length and completes it without another range.
      if (StopRequested()) return;
    }
    Handover([task] {
      task->SetCompleted(true);
      task->SetEndTime(Now());
      task->Changed("WorkSize,EndTime");
    });
  } catch (const std::exception& e) {
    // A stop is the user's wish, not a failure of the order.
    if (StopRequested()) return;
    const std::string message = e.what();
    DebugLog("Error.Download: " + message);
    Handover([task, message] { task->SetFailed(message); });
  }
}

bool TKxDownThread::HttpOnWork(int64_t workCount) {
  if (StopRequested()) return false;
  Account(workCount);
  FDownTask->SetWorkSize(workCount + LastWorkSize());
  CalculateShouldSleep(FDownTask->RatedSpeed());
  PauseSliced();
  return !StopRequested();
}

}  // namespace korvela
