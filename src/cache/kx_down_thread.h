#pragma once

#include <cstdint>
#include <string>

#include "cache/range_worker.h"

namespace korvela {

class TKxDownTask;

// The worker of a download order: one pass of HEAD and ranged GETs from the
// target file's length to the end. Success sets Completed and EndTime; a failure
// writes ErrorText. Changes to the order are made on the main thread.
class TKxDownThread : public TRangeWorker {
 public:
  // Takes the order's address and target as they are now.
  explicit TKxDownThread(TKxDownTask* task);
  ~TKxDownThread() override;

 protected:
  void Execute() override;

 private:
  bool HttpOnWork(int64_t workCount);
  void Download();

  TKxDownTask* FDownTask;
  const std::string url_;
  const std::string targetDir_;
  const std::string target_;
  const uint32_t readTimeoutMs_;
};

}  // namespace korvela
