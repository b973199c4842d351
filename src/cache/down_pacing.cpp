#include "cache/down_pacing.h"

#include <cmath>

namespace korvela {

int64_t SleepTime(int64_t workSize, double ratedSpeed, double actualSpeed) {
  if (ratedSpeed == 0 || actualSpeed == 0 || ratedSpeed > actualSpeed) return 0;
  const double bytes = static_cast<double>(workSize);
  return static_cast<int64_t>((bytes / ratedSpeed - bytes / actualSpeed) * 1000);
}

double PercentOf(double value, double whole) {
  // nearbyint rounds halves to even in the default rounding mode.
  return std::nearbyint(value / whole * 10000) / 100;
}

}  // namespace korvela
