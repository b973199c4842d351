/*
 * Wraps one GLib timeout source, whose id also serves as the enabled flag.
 */
#include "platform/main_loop_timer.h"

#include <glib.h>

namespace korvela {

void TMainLoopTimer::SetEnabled(bool value) {
  if (value == Enabled()) return;
  if (!value) {
    g_source_remove(source_);
    source_ = 0;
    return;
  }
  source_ = g_timeout_add(
      interval_,
      [](gpointer self) -> gboolean {
        auto* timer = static_cast<TMainLoopTimer*>(self);
        if (timer->OnTimer) timer->OnTimer();
        return G_SOURCE_CONTINUE;
      },
      this);
}

void TMainLoopTimer::SetInterval(uint32_t ms) {
  interval_ = ms;
  // GLib fixes the interval when the source is made, so a running timer is restarted and its wait
  // begins anew.
  if (Enabled()) {
    SetEnabled(false);
    SetEnabled(true);
  }
}

}  // namespace korvela
