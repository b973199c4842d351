#pragma once

#include <cstdint>
#include <functional>

namespace korvela {

// The main thread is the process's first thread; it runs the GLib default main
// context, where every data module, list, event and page call of the program lives.
bool IsMainThread();

// Runs `fn` on the main thread and returns once it has run. Called on the main
// thread it runs at once. An exception thrown by `fn` is rethrown to the caller.
void RunOnMainThread(const std::function<void()>& fn);

// Queues `fn` for the main thread and returns at once.
void PostToMainThread(std::function<void()> fn);

inline constexpr uint32_t kWaitForever = UINT32_MAX;

// A wait that keeps handling main-thread events (hand-overs from workers, timers,
// page calls) until `done` holds or `timeoutMs` has passed. Returns whether `done`
// held. Off the main thread it only sleeps between checks.
bool PumpUntil(const std::function<bool()>& done, uint32_t timeoutMs);

// Handles main-thread events for `ms` milliseconds.
void PumpFor(uint32_t ms);

}  // namespace korvela
