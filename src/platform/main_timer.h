#pragma once

#include <cstdint>
#include <functional>

namespace korvela {

// A timer of the main thread's GLib context: calls OnTimer every Interval ms while
// enabled. Changing the interval while enabled starts the period afresh; the
// handler itself may change the interval or disable the timer. Main thread only.
class TMainTimer {
 public:
  TMainTimer() = default;
  ~TMainTimer();
  TMainTimer(const TMainTimer&) = delete;
  TMainTimer& operator=(const TMainTimer&) = delete;

  std::function<void()> OnTimer;
  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t ms);
  bool Enabled() const { return sourceId_ != 0; }
  void SetEnabled(bool value);

 private:
  static int Fire(void* self);
  void Arm();
  void Disarm();

  uint32_t interval_ = 1000;
  unsigned sourceId_ = 0;
};

}  // namespace korvela
