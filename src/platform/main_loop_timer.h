#pragma once

#include <cstdint>
#include <functional>

namespace korvela {

// A timer of the main loop: while enabled, calls its handler on the main thread
// every `interval` ms. Created disabled; main thread only.
class TMainLoopTimer {
 public:
  explicit TMainLoopTimer(uint32_t intervalMs = 1000) : interval_(intervalMs) {}
  ~TMainLoopTimer() { SetEnabled(false); }
  TMainLoopTimer(const TMainLoopTimer&) = delete;
  TMainLoopTimer& operator=(const TMainLoopTimer&) = delete;

  bool Enabled() const { return source_ != 0; }
  void SetEnabled(bool value);
  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t ms);

  std::function<void()> OnTimer;

 private:
  uint32_t interval_;
  unsigned source_ = 0;
};

}  // namespace korvela
