#pragma once

#include <cstdint>

namespace korvela {

// How far a song's key and speed may be changed: half an octave either way, and
// from 70 to 130 percent of its own speed (the pitch kept).
inline constexpr int32_t kMinTranspose = -6;
inline constexpr int32_t kMaxTranspose = 6;
inline constexpr int32_t kMinTempo = 70;
inline constexpr int32_t kMaxTempo = 130;
inline constexpr int32_t kNormalTempo = 100;
inline constexpr int32_t kTempoStep = 5;  // one press of a speed key

}  // namespace korvela
