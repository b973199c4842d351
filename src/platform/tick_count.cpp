/*
 * Reduces the monotonic clock to a wrapping millisecond count.
 */
#include "platform/tick_count.h"

#include <time.h>

namespace korvela {

uint32_t TickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // Keeps the low 32 bits: 4294967301 ms becomes 5.
  return static_cast<uint32_t>(ms);
}

}  // namespace korvela
