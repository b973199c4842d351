/*
 * Runs a periodic callback from a GLib timeout source, whose id doubles as the enabled state, zero
 * meaning off. Enabling creates the source, disabling destroys it, and a new interval does both in
 * turn, because the period is fixed when the source is made. After each call the firing source
 * checks whether it is still the current one.
 */
#include "platform/main_timer.h"

#include <glib.h>

#include <exception>
#include <string>

#include "platform/debug_log.h"

namespace korvela {

TMainTimer::~TMainTimer() { Disarm(); }

int TMainTimer::Fire(void* data) {
  auto* self = static_cast<TMainTimer*>(data);
  // Taken before the handler runs: if that replaces source 7 with 8, or clears the id to 0, the
  // ids differ and 7 is removed.
  const unsigned firing = self->sourceId_;
  // Nothing may unwind through GLib.
  try {
    if (self->OnTimer) self->OnTimer();
  } catch (const std::exception& e) {
    DebugLog(std::string("Error.MainTimer: ") + e.what());
  }
  // The handler may have re-armed (new interval) or disarmed the timer.
  return self->sourceId_ == firing ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void TMainTimer::Arm() {
  sourceId_ = g_timeout_add_full(G_PRIORITY_DEFAULT, interval_, reinterpret_cast<GSourceFunc>(&TMainTimer::Fire), this,
                                 nullptr);
}

void TMainTimer::Disarm() {
  if (sourceId_ == 0) return;
  GSource* source = g_main_context_find_source_by_id(g_main_context_default(), sourceId_);
  if (source != nullptr) g_source_destroy(source);
  sourceId_ = 0;
}

void TMainTimer::SetInterval(uint32_t ms) {
  if (ms == interval_) return;
  interval_ = ms;
  if (Enabled()) {
    Disarm();
    Arm();
  }
}

void TMainTimer::SetEnabled(bool value) {
  if (value == Enabled()) return;
  if (value) Arm();
  else Disarm();
}

}  // namespace korvela
