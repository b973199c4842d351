#pragma once

#include <nlohmann/json.hpp>
#include <utility>

namespace korvela::test {

// Where a page's viewport lies on the screen: its window's origin in screen pixels
// and the page's device pixel ratio.
struct PageFrame {
  int x = 0, y = 0;
  double dpr = 1;
  // A point of a rect [x, y, width, height] in CSS pixels of the viewport, on the
  // screen; (fx, fy) is where inside the rect, 0..1 (0.5, 0.5 the centre).
  std::pair<int, int> At(const nlohmann::json& rect, double fx = 0.5, double fy = 0.5) const;
};

// Whether a trace's rect is one that can be pointed at (four numbers, not empty).
bool IsRect(const nlohmann::json& rect);

// A click at the centre of the rect; false, doing nothing, for an empty rect.
bool ClickRect(const PageFrame& frame, const nlohmann::json& rect);
// A drag from the centre of one rect to (fx, fy) of another; false for an empty rect.
bool DragRect(const PageFrame& frame, const nlohmann::json& from, const nlohmann::json& to, double fx = 0.5,
              double fy = 0.5);

}  // namespace korvela::test
