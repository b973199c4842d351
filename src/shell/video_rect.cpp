/*
 * Converts a page rectangle to device pixels by rounding its four edges and subtracting.
 */
#include "shell/video_rect.h"

#include <cmath>

namespace korvela {

TDeviceRect VideoDeviceRect(const TVideoRect& rect, double zoom, int viewX, int viewY, int scale) {
  // Written as a negation so that a NaN zoom also gives an empty result.
  if (rect.IsEmpty() || !(zoom > 0) || scale <= 0) return {};
  auto edge = [&](double css, int viewOrigin) {
    return static_cast<int>(std::lround((css * zoom + viewOrigin) * scale));
  };
  const int left = edge(rect.Left, viewX), top = edge(rect.Top, viewY);
  const int right = edge(rect.Left + rect.Width, viewX), bottom = edge(rect.Top + rect.Height, viewY);
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

}  // namespace korvela
