#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korvela::test {

// Where an X window is on the screen, in device pixels of the root window.
struct XPlace {
  bool viewable = false;
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const XPlace&) const = default;
};
XPlace PlaceOfXWindow(uint64_t window);
// The viewable top-level windows that process `pid` made (by their _NET_WM_PID),
// the largest first.
std::vector<uint64_t> TopWindowsOf(int pid);
std::string Describe(const XPlace& place);
// Moves a top-level window as a window manager does: from a client of its own,
// with no word to the window's toolkit beyond the configure event the server sends.
void MoveXWindow(uint64_t window, int x, int y);

// A picture of the whole screen as the X server holds it (XGetImage on the root).
struct ScreenImage {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, row by row
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
ScreenImage CaptureScreen();
bool SavePng(const ScreenImage& image, const std::filesystem::path& file);
// The part of `image` in a rectangle, clipped to the image.
ScreenImage Crop(const ScreenImage& image, int x, int y, int width, int height);

// The share (0..1) of the pixels in a rectangle (clipped to the image) that
// are within `tolerance` of `rgb` in every channel.
double ShareOfColour(const ScreenImage& image, int x, int y, int width, int height, uint32_t rgb, int tolerance = 40);

}  // namespace korvela::test

struct _GtkWidget;

namespace korvela::test {

// The X window of a realized widget's toplevel (0 when there is none).
uint64_t XidOfToplevel(_GtkWidget* widget);

}  // namespace korvela::test
