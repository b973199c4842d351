/*
 * Writes one log line per call with the steady clock to three decimals; the environment is looked
 * up on the first call only, so later changes to it go unnoticed.
 */
#include "platform/startup_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/debug_log.h"

namespace korvela {

void TraceStartup(std::string_view stage) {
  static const bool enabled = std::getenv("KORVELA_STARTUP_TRACE") != nullptr;
  if (!enabled) return;
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  char text[48];
  std::snprintf(text, sizeof text, " %.3f", ms);
  DebugLog("Startup." + std::string(stage) + text);
}

}  // namespace korvela
