#pragma once

#include <cstdint>

namespace korvela {

// Figures shared by the cache download and the download orders. Sizes are 64-bit
// everywhere: song files may be larger than 4 GiB.
inline constexpr int64_t kSegmentSize = 2097152;  // bytes per range request
inline constexpr int64_t kBaseWindow = 2097152;   // kept at full speed ahead of playback
inline constexpr uint32_t kCacheReadTimeoutMs = 5000;
inline constexpr uint32_t kRetryPauseMs = 5000;
inline constexpr uint32_t kPauseSliceMs = 100;
inline constexpr int32_t kDownloadErrorCode = -1000;
inline constexpr double kNoSpeedLimit = -1;

// Milliseconds by which `workSize` bytes arrived earlier than `ratedSpeed`
// (bytes per second) allows, at the measured `actualSpeed`; 0 when either is 0
// or the rated speed is above the measured one.
int64_t SleepTime(int64_t workSize, double ratedSpeed, double actualSpeed);

// Percent with two decimals: value / whole × 10000 rounded half to even, / 100.
double PercentOf(double value, double whole);

}  // namespace korvela
