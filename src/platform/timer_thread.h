#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace korvela {

// A thread that calls its handler on the main thread every `Interval` ms while
// enabled, waiting until each call has run. It starts held (disabled); disabling
// holds the loop where it is and enabling lets it go on from there, so the first
// call after re-enabling may come before a full interval. A disabled timer calls
// its handler no more, also when a call was already on its way to the main thread.
//
// Destroying it ends the loop. That is allowed from inside its own handler too:
// the thread and the handler then live on until the running call returns, and
// the thread ends by itself right after.
class TTimerThread {
 public:
  using THandler = std::function<void()>;

  TTimerThread();
  ~TTimerThread();
  TTimerThread(const TTimerThread&) = delete;
  TTimerThread& operator=(const TTimerThread&) = delete;

  void SetOnTimer(THandler handler);  // main thread only, not from inside the handler
  uint32_t Interval() const;
  void SetInterval(uint32_t ms);
  bool Immediately() const;
  void SetImmediately(bool value);
  bool Enabled() const;
  void SetEnabled(bool value);

 private:
  struct Core;  // what the thread shares with the object; outlives the object when needed

  std::shared_ptr<Core> core_;
  std::thread thread_;
};

}  // namespace korvela
