#include "platform/timer_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/main_thread.h"

namespace korvela {

struct TTimerThread::Core {
  THandler onTimer;        // main thread only
  bool inHandler = false;  // main thread only: the handler is running now
  std::atomic<uint32_t> interval{1000};
  std::atomic<bool> immediately{true};

  std::mutex mutex;
  std::condition_variable cv;
  bool enabled = false;
  bool ending = false;
  std::atomic<bool> finished{false};

  // Waits while disabled; false once ending.
  bool Hold() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [this] { return enabled || ending; });
    return !ending;
  }

  // False once ending.
  bool Sleep(uint32_t ms) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return ending; });
    return !ending;
  }

  bool Due() {
    std::lock_guard lock(mutex);
    return enabled && !ending;
  }

  bool Ending() {
    std::lock_guard lock(mutex);
    return ending;
  }

  // On the main thread. The call was handed over while enabled; it runs only if the
  // timer is still enabled and alive now.
  void RunHandler() {
    if (!Due() || !onTimer) return;
    inHandler = true;
    onTimer();
    inHandler = false;
    // Ended from inside the handler: its captures go here, on the main thread,
    // rather than with the last reference on the timer's own thread.
    if (Ending()) THandler().swap(onTimer);
  }

  void CallHandler() {
    // A handler's failure is its own: it must not end the timer or the program.
    try {
      RunOnMainThread(
          [this] {
            try {
              RunHandler();
            } catch (...) {
              inHandler = false;
              throw;
            }
          },
          this);
    } catch (...) {}
  }

  // Holds its own reference: the object may go while a call is running.
  static void Loop(std::shared_ptr<Core> core) {
    while (core->Hold()) {
      if (core->immediately) {
        core->CallHandler();
        if (!core->Sleep(core->interval)) break;
      } else {
        if (!core->Sleep(core->interval) || !core->Hold()) break;
        core->CallHandler();
      }
    }
    core->finished = true;
  }
};

TTimerThread::TTimerThread() : core_(std::make_shared<Core>()) {}

TTimerThread::~TTimerThread() {
  {
    std::lock_guard lock(core_->mutex);
    core_->ending = true;
  }
  core_->cv.notify_all();
  if (!thread_.joinable()) return;
  if (core_->inHandler) {
    // Destroyed from inside its own handler: the thread waits for this very call,
    // so it cannot be joined here. It ends by itself once the call returns.
    thread_.detach();
    return;
  }
  // The loop may be waiting for a handler call on this (main) thread: serve this
  // timer's own hand-overs (they return at once, seeing the end) until it has ended.
  Core* core = core_.get();
  ServeHandoversUntil(
      core, [core] { return core->finished.load(); }, kWaitForever);
  thread_.join();
}

void TTimerThread::SetOnTimer(THandler handler) { core_->onTimer = std::move(handler); }

uint32_t TTimerThread::Interval() const { return core_->interval; }

void TTimerThread::SetInterval(uint32_t ms) { core_->interval = ms; }

bool TTimerThread::Immediately() const { return core_->immediately; }

void TTimerThread::SetImmediately(bool value) { core_->immediately = value; }

bool TTimerThread::Enabled() const {
  std::lock_guard lock(core_->mutex);
  return core_->enabled;
}

void TTimerThread::SetEnabled(bool value) {
  {
    std::lock_guard lock(core_->mutex);
    if (core_->enabled == value) return;
    core_->enabled = value;
    // The thread is made on first use: a timer never enabled costs no thread.
    if (value && !thread_.joinable()) thread_ = std::thread(&Core::Loop, core_);
  }
  core_->cv.notify_all();
}

}  // namespace korvela
