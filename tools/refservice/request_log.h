#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace refservice {

// The requests the service has answered since the log was last taken, one line
// each ("GET /a.mp4 bytes=0-2097151", "HEAD /a.mp4"), so tests can see the traffic.
class RequestLog {
 public:
  void Add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace refservice
