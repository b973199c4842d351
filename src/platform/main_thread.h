#pragma once

#include <cstdint>
#include <functional>

namespace korvela {

// The main thread is the process's first thread; it runs the GLib default main
// context, where every data module, list, event and page call of the program lives.
bool IsMainThread();

// Hand-overs: how a worker thread gets work done on the main thread.
//
// A hand-over goes into one queue guarded by a std::mutex and wakes the main
// context; the main thread takes it from there. The queue (not GLib's own locks)
// carries the work across, so ThreadSanitizer sees every hand-over as the
// synchronisation it is.
//
// What a hand-over may do:
// - run its own handler on the main thread, and nothing else: the record holds one
//   function, and the worker that sent it learns nothing of other main-loop work;
// - throw: the exception is caught on the main thread, never unwinds through GLib,
//   and reaches the waiting worker (RunOnMainThread) or is logged (PostToMainThread).
// What it may not do:
// - wait for its own worker (the worker is blocked until the handler returns);
// - rely on running before other queued main-loop work, except hand-overs sent
//   earlier, which run first.
//
// A main-thread wait for a worker (a stop, a destructor) must not pump the whole
// main loop: timers and page calls would then run inside a half-changed object.
// It serves only that worker's hand-overs instead (ServeHandoversUntil), naming the
// worker by the `owner` tag its hand-overs carry.

// Runs `fn` on the main thread and returns once it has run. Called on the main
// thread it runs at once. An exception thrown by `fn` is rethrown to the caller.
void RunOnMainThread(const std::function<void()>& fn, const void* owner = nullptr);

// Queues `fn` for the main thread and returns at once. An exception it throws is
// logged and dropped.
void PostToMainThread(std::function<void()> fn, const void* owner = nullptr);

inline constexpr uint32_t kWaitForever = UINT32_MAX;

// On the main thread: runs only hand-overs tagged `owner`, in their order, until
// `done` holds or `timeoutMs` has passed; nothing else of the main loop runs.
// Returns whether `done` held. Off the main thread it only waits.
bool ServeHandoversUntil(const void* owner, const std::function<bool()>& done, uint32_t timeoutMs);

// A wait that keeps handling all main-thread events (hand-overs from workers, timers,
// page calls) until `done` holds or `timeoutMs` has passed. Returns whether `done`
// held. Off the main thread it only sleeps between checks. Whatever the main loop
// may run, can run inside it: callers say why that is safe where they call it.
bool PumpUntil(const std::function<bool()>& done, uint32_t timeoutMs);

// Handles main-thread events for `ms` milliseconds.
void PumpFor(uint32_t ms);

}  // namespace korvela
