#include "platform/main_thread.h"

#include <glib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/tick_count.h"

namespace korvela {
namespace {

struct Handover {
  std::function<void()> fn;
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::exception_ptr error;
};

gboolean RunHandover(gpointer data) {
  auto* h = static_cast<Handover*>(data);
  try {
    h->fn();
  } catch (...) {
    h->error = std::current_exception();
  }
  {
    std::lock_guard lock(h->mutex);
    h->done = true;
  }
  h->cv.notify_one();
  return G_SOURCE_REMOVE;
}

gboolean RunPosted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}

void DeletePosted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

gboolean KeepTicking(gpointer) { return G_SOURCE_CONTINUE; }

}  // namespace

bool IsMainThread() { return ::syscall(SYS_gettid) == ::getpid(); }

void RunOnMainThread(const std::function<void()>& fn) {
  if (IsMainThread()) {
    fn();
    return;
  }
  Handover h;
  h.fn = fn;
  // A fresh idle source rather than g_main_context_invoke: the main thread never
  // owns the context between iterations, so invoke could run the call right here.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, RunHandover, &h, nullptr);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
  std::unique_lock lock(h.mutex);
  h.cv.wait(lock, [&] { return h.done; });
  if (h.error) std::rethrow_exception(h.error);
}

void PostToMainThread(std::function<void()> fn) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, RunPosted, new std::function<void()>(std::move(fn)), DeletePosted);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

bool PumpUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
  const uint32_t start = TickCount();
  if (!IsMainThread()) {
    while (!done()) {
      if (timeoutMs != kWaitForever && TicksSince(start) >= timeoutMs) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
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
