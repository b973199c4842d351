#include "platform/main_thread.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/debug_log.h"
#include "platform/tick_count.h"

namespace korvela {
namespace {

struct Handover {
  std::function<void()> fn;
  const void* owner = nullptr;
  bool waited = false;  // a worker waits for it: it lives on that worker's stack
  bool done = false;    // guarded by the queue's mutex
  std::exception_ptr error;
};

// The queue outlives every thread that uses it (never destroyed), so a worker that
// returns from its wait can never meet a destroyed mutex or condition variable.
struct HandoverQueue {
  std::mutex mutex;
  std::condition_variable finished;  // a waited hand-over is done
  std::condition_variable queued;    // a hand-over arrived (for ServeHandoversUntil)
  std::deque<Handover*> items;
};

HandoverQueue& Queue() {
  static auto* queue = new HandoverQueue;
  return *queue;
}

void Finish(Handover* h) {
  if (!h->waited) {
    delete h;
    return;
  }
  // Notified under the lock: once the worker sees `done` it may return and drop
  // the record, and nothing here touches it after the lock is released.
  HandoverQueue& q = Queue();
  std::lock_guard lock(q.mutex);
  h->done = true;
  q.finished.notify_all();
}

void Run(Handover* h) {
  try {
    h->fn();
  } catch (const std::exception& e) {
    if (h->waited) h->error = std::current_exception();
    else DebugLog(std::string("Error.MainThread: ") + e.what());
  } catch (...) {
    if (h->waited) h->error = std::current_exception();
    else DebugLog("Error.MainThread: unknown exception");
  }
  Finish(h);
}

gboolean RunQueued(gint fd, GIOCondition, gpointer);

// The main context learns of hand-overs through one eventfd it polls. Workers only
// write to the fd: they never attach sources or otherwise touch GLib's own
// structures, whose locking ThreadSanitizer cannot see. The source is attached by a
// static constructor, which runs on the main thread before main().
struct Wakeup {
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  Wakeup() {
    GSource* source = g_unix_fd_source_new(fd, G_IO_IN);
    // A handler that waits with PumpUntil must still see later hand-overs.
    g_source_set_can_recurse(source, TRUE);
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, G_SOURCE_FUNC(RunQueued), nullptr, nullptr);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
  }
  void Signal() const {
    const uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {}
  }
  void Clear() const {
    uint64_t count = 0;
    while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {}
  }
};

const Wakeup& TheWakeup() {
  static const auto* wakeup = new Wakeup;
  return *wakeup;
}
[[maybe_unused]] const Wakeup& gAttachedAtStart = TheWakeup();

// Runs the queued hand-overs oldest first, one at a time, each outside the lock.
// A record already served by ServeHandoversUntil is simply no longer there.
gboolean RunQueued(gint, GIOCondition, gpointer) {
  TheWakeup().Clear();
  for (;;) {
    Handover* h = nullptr;
    {
      HandoverQueue& q = Queue();
      std::lock_guard lock(q.mutex);
      if (q.items.empty()) break;
      h = q.items.front();
      q.items.pop_front();
    }
    Run(h);
  }
  return G_SOURCE_CONTINUE;
}

void Enqueue(Handover* h) {
  {
    HandoverQueue& q = Queue();
    std::lock_guard lock(q.mutex);
    q.items.push_back(h);
    q.queued.notify_all();
  }
  TheWakeup().Signal();
}

gboolean KeepTicking(gpointer) { return G_SOURCE_CONTINUE; }

bool WaitOffMain(const std::function<bool()>& done, uint32_t timeoutMs) {
  const uint32_t start = TickCount();
  while (!done()) {
    if (timeoutMs != kWaitForever && TicksSince(start) >= timeoutMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace

bool IsMainThread() { return ::syscall(SYS_gettid) == ::getpid(); }

void RunOnMainThread(const std::function<void()>& fn, const void* owner) {
  if (IsMainThread()) {
    fn();
    return;
  }
  Handover h;
  h.fn = fn;
  h.owner = owner;
  h.waited = true;
  Enqueue(&h);
  {
    HandoverQueue& q = Queue();
    std::unique_lock lock(q.mutex);
    q.finished.wait(lock, [&] { return h.done; });
  }
  if (h.error) std::rethrow_exception(h.error);
}

void PostToMainThread(std::function<void()> fn, const void* owner) {
  auto* h = new Handover;
  h->fn = std::move(fn);
  h->owner = owner;
  Enqueue(h);
}

bool ServeHandoversUntil(const void* owner, const std::function<bool()>& done, uint32_t timeoutMs) {
  if (!IsMainThread()) return WaitOffMain(done, timeoutMs);
  const uint32_t start = TickCount();
  HandoverQueue& q = Queue();
  for (;;) {
    if (done()) return true;
    Handover* mine = nullptr;
    {
      std::unique_lock lock(q.mutex);
      auto it = std::find_if(q.items.begin(), q.items.end(), [&](Handover* h) { return h->owner == owner; });
      if (it != q.items.end()) {
        mine = *it;
        q.items.erase(it);
      } else {
        if (timeoutMs != kWaitForever && TicksSince(start) >= timeoutMs) return false;
        // Woken by any hand-over; the slice bounds how late a `done` that changes
        // without a hand-over (a worker's flag) is seen.
        q.queued.wait_for(lock, std::chrono::milliseconds(5));
        continue;
      }
    }
    Run(mine);
  }
}

bool PumpUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
  if (!IsMainThread()) return WaitOffMain(done, timeoutMs);
  const uint32_t start = TickCount();
  GMainContext* context = g_main_context_default();
  // A short periodic source wakes the blocking iteration, so conditions that change
  // without a main-thread event (a worker's flag) are seen promptly.
  GSource* tick = g_timeout_source_new(5);
  g_source_set_callback(tick, KeepTicking, nullptr, nullptr);
  g_source_attach(tick, context);
  bool result = true;
  while (!done()) {
    if (timeoutMs != kWaitForever && TicksSince(start) >= timeoutMs) {
      result = false;
      break;
    }
    g_main_context_iteration(context, TRUE);
  }
  g_source_destroy(tick);
  g_source_unref(tick);
  return result;
}

void PumpFor(uint32_t ms) {
  PumpUntil([] { return false; }, ms);
}

}  // namespace korvela
