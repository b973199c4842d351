#pragma once

#include <cstdint>

namespace korvela {

// Milliseconds of the monotonic clock, wrapped to 32 bits like the system tick
// counter the program measures time with.
uint32_t TickCount();

// Milliseconds from `start` to `now`, correct across one wrap of the counter.
inline uint32_t TicksBetween(uint32_t start, uint32_t now) { return now - start; }
inline uint32_t TicksSince(uint32_t start) { return TicksBetween(start, TickCount()); }

}  // namespace korvela
