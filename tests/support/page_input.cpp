/*
 * Turns rects reported by a page into fake mouse input on the screen. ClickRect and DragRect check
 * their rects with IsRect before At reads the numbers, so bad input yields false and no input
 * event.
 */
#include "support/page_input.h"

#include <cmath>

#include "support/x11_fake_input.h"

namespace korvela::test {

std::pair<int, int> PageFrame::At(const nlohmann::json& rect, double fx, double fy) const {
  const double cx = rect[0].get<double>() + rect[2].get<double>() * fx;
  const double cy = rect[1].get<double>() + rect[3].get<double>() * fy;
  // With dpr 2 and x 5, the centre of [10, 20, 100, 50] has cx 60 and lands at 5 + 120 = 125.
  return {x + static_cast<int>(std::lround(cx * dpr)), y + static_cast<int>(std::lround(cy * dpr))};
}

bool IsRect(const nlohmann::json& rect) {
  if (!rect.is_array() || rect.size() != 4) return false;
  for (const auto& v : rect)
    if (!v.is_number()) return false;
  return rect[2].get<double>() > 0 && rect[3].get<double>() > 0;
}

bool ClickRect(const PageFrame& frame, const nlohmann::json& rect) {
  if (!IsRect(rect)) return false;
  const auto [x, y] = frame.At(rect);
  FakeClick(x, y);
  return true;
}

bool DragRect(const PageFrame& frame, const nlohmann::json& from, const nlohmann::json& to, double fx, double fy) {
  if (!IsRect(from) || !IsRect(to)) return false;
  const auto [x0, y0] = frame.At(from);
  const auto [x1, y1] = frame.At(to, fx, fy);
  FakeDrag(x0, y0, x1, y1);
  return true;
}

}  // namespace korvela::test
