#pragma once

#include "cache/range_worker.h"

namespace korvela {

class TKxDownTask;

// The worker of a download order: one pass of HEAD and ranged GETs from the
// target file's length to the end. Success sets Completed and EndTime; a failure
// writes ErrorText. Changes to the order are made on the main thread.
class TKxDownThread : public TRangeWorker {
 public:
  explicit TKxDownThread(TKxDownTask* task) : FDownTask(task) {}
  ~TKxDownThread() override;

 protected:
  void Execute() override;

 private:
  bool HttpOnWork(int64_t workCount);
  void Download();

  TKxDownTask* FDownTask;
};

}  // namespace korvela
