#pragma once

#include <cstdint>
#include <string>

#include "cache/cache_place.h"
#include "cache/range_worker.h"

namespace korvela {

class TDownTask;
class THttpTransfer;

// The worker of a TDownTask: passes of HEAD and ranged GETs until the cache file
// is complete or a stop is asked for, with a pause between passes. A cache file
// longer than the remote file is reported once and ends the worker. Every event is
// a hand-over to the main thread; an exception of a handler is reported as the
// task's error (OnError and the log) and never leaves the worker.
class TDownThread : public TRangeWorker {
 public:
  // Takes the task's address, folder and timings as they are now.
  explicit TDownThread(TDownTask* task);
  ~TDownThread() override;

  // Raises the task's start and what-is-cached events.
  void DoBegin();
  // One pass; false when it ended in an error.
  bool DoDownload();
  // Progress of the running request: events, then the throttling pause. False
  // when a stop was asked for (the request is then abandoned).
  bool HttpOnWork(int64_t workCount);

 protected:
  void Execute() override;

 private:
  void RaiseSegmentCompleted();
  // OnError on the main thread, then the log line; a throwing error handler is logged.
  void ReportError(const std::string& message);

  TDownTask* FDownTask;
  const TCachePlace place_;
  const uint32_t retryPauseMs_;
  const uint32_t readTimeoutMs_;
  // The last pass found the cache file longer than the remote file: the worker ends.
  bool FCacheTooLong = false;
};

}  // namespace korvela
