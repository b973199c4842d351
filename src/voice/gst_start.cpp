/*
 * Initialises GStreamer under a once-flag; concurrent first callers wait until it finishes.
 */
#include "voice/gst_start.h"

#include <gst/gst.h>

#include <mutex>

namespace korvela {

void EnsureGstStarted() {
  static std::once_flag once;
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

}  // namespace korvela
