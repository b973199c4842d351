#include "cache/down_pacing.h"

#include <cmath>

namespace korvela {

int32_t SleepTime(int32_t workSize, double ratedSpeed, double actualSpeed) {
  if (ratedSpeed == 0 || actualSpeed == 0 || ratedSpeed > actualSpeed) return 0;
  return static_cast<int32_t>((workSize / ratedSpeed - workSize / actualSpeed) * 1000);
}

double PercentOf(double value, double whole) {
  // nearbyint rounds halves to even in the default rounding mode.
  return std::nearbyint(value / whole * 10000) / 100;
}

}  // namespace korvela
