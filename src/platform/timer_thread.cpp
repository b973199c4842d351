#include "platform/timer_thread.h"

#include <chrono>

#include "platform/main_thread.h"

namespace korvela {

TTimerThread::~TTimerThread() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) {
    // The loop may be waiting for a handler call on this (main) thread: serve this
    // timer's own hand-overs (they return at once, seeing the end) until it has ended.
    ServeHandoversUntil(this, [this] { return finished_.load(); }, kWaitForever);
    thread_.join();
  }
}

void TTimerThread::SetOnTimer(THandler handler) { onTimer_ = std::move(handler); }

bool TTimerThread::Enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

void TTimerThread::SetEnabled(bool value) {
  {
    std::lock_guard lock(mutex_);
    if (enabled_ == value) return;
    enabled_ = value;
    // The thread is made on first use: a timer never enabled costs no thread.
    if (value && !thread_.joinable()) thread_ = std::thread([this] { Loop(); });
  }
  cv_.notify_all();
}

bool TTimerThread::Hold() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return enabled_ || ending_; });
  return !ending_;
}

bool TTimerThread::Sleep(uint32_t ms) {
  std::unique_lock lock(mutex_);
  cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return ending_; });
  return !ending_;
}

void TTimerThread::CallHandler() {
  // A handler's failure is its own: it must not end the timer or the program.
  try {
    RunOnMainThread([this] {
      {
        std::lock_guard lock(mutex_);
        if (ending_) return;
      }
      if (onTimer_) onTimer_();
    }, this);
  } catch (...) {
  }
}

void TTimerThread::Loop() {
  while (Hold()) {
    if (immediately_) {
      CallHandler();
      if (!Sleep(interval_)) break;
    } else {
      if (!Sleep(interval_) || !Hold()) break;
      CallHandler();
    }
  }
  finished_ = true;
}

}  // namespace korvela
