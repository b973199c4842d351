#pragma once

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <functional>

#include "platform/main_thread.h"
#include "platform/tick_count.h"

namespace korvela::test {

// The longest the main loop went without a turn while it ran for `ms`, calling
// `work` (if any) about every 20 ms in between.
inline uint32_t LongestStall(uint32_t ms, const std::function<void()>& work = {}) {
  struct Watch {
    uint32_t last = TickCount(), longest = 0;
  } watch;
  const guint tick = g_timeout_add(
      5,
      [](gpointer data) -> gboolean {
        auto* w = static_cast<Watch*>(data);
        w->longest = std::max(w->longest, TicksSince(w->last));
        w->last = TickCount();
        return G_SOURCE_CONTINUE;
      },
      &watch);
  const uint32_t start = TickCount();
  while (TicksSince(start) < ms) {
    if (work) work();
    PumpFor(20);
  }
  g_source_remove(tick);
  return watch.longest;
}

}  // namespace korvela::test
