#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/media_record.h"

namespace korvela::test {

// A stand-in media host on the real endpoint: takes every record, answers as its
// script says (before taking the record, as a host answering a query does), and
// remembers what it got. Lets the player's protocol be checked without libmpv.
class FakeMediaHost {
 public:
  using TScript = std::function<std::vector<TMediaRecord>(const TMediaRecord&)>;

  explicit FakeMediaHost(TScript script = {});
  ~FakeMediaHost();

  std::vector<TMediaRecord> Received();
  std::vector<std::string> ReceivedNames();
  void ClearReceived();
  // Sends an answer on its own, to the answer socket of the latest record.
  void Push(const std::string& name, const std::string& value);
  // From now on takes no record and answers nothing, as a stopped process would.
  void Hang() { hung_ = true; }

 private:
  void Loop();

  TScript script_;
  std::mutex mutex_;
  std::vector<TMediaRecord> received_;
  int listen_ = -1;
  int stop_[2] = {-1, -1};
  int answer_ = -1;
  std::atomic<bool> hung_{false};
  std::thread thread_;
};

}  // namespace korvela::test
