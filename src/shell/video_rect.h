#pragma once

namespace korvela {

// Where the page's video element is: CSS pixels of the top frame's viewport, as
// the page side measures it. Empty when the page has no such element or hides it.
struct TVideoRect {
  double Left = 0, Top = 0, Width = 0, Height = 0;
  bool IsEmpty() const { return !(Width > 0 && Height > 0); }
  bool operator==(const TVideoRect&) const = default;
};

// A rectangle of X server (device) pixels.
struct TDeviceRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const TDeviceRect&) const = default;
};

// The device pixels the element covers in a window whose view starts at
// (`viewX`, `viewY`) logical pixels, with the view's zoom and the window's scale.
// Edges are rounded on their own, as the page's own painting snaps them, so two
// elements that touch stay touching. Empty for an empty rectangle.
TDeviceRect VideoDeviceRect(const TVideoRect& rect, double zoom, int viewX, int viewY, int scale);

}  // namespace korvela
