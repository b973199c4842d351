#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace korvela {

// A thread that calls its handler on the main thread every `Interval` ms while
// enabled, waiting until each call has run. It starts held (disabled); disabling
// holds the loop where it is and enabling lets it go on from there, so the first
// call after re-enabling may come before a full interval. Destroying it ends the loop.
class TTimerThread {
 public:
  using THandler = std::function<void()>;

  TTimerThread() = default;
  ~TTimerThread();
  TTimerThread(const TTimerThread&) = delete;
  TTimerThread& operator=(const TTimerThread&) = delete;

  void SetOnTimer(THandler handler);  // main thread only
  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t ms) { interval_ = ms; }
  bool Immediately() const { return immediately_; }
  void SetImmediately(bool value) { immediately_ = value; }
  bool Enabled() const;
  void SetEnabled(bool value);

 private:
  void Loop();
  bool Hold();                    // waits while disabled; false once ending
  bool Sleep(uint32_t ms);        // false once ending
  void CallHandler();

  THandler onTimer_;
  std::atomic<uint32_t> interval_{1000};
  std::atomic<bool> immediately_{true};

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool enabled_ = false;
  bool ending_ = false;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace korvela
