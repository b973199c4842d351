// Kept apart: the X11 headers' macros clash with GoogleTest's names.
#include "fake_pointer.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace korvela::test {

void FakePointerEvent(int x, int y, int button, bool down) {
  Display* x11 = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  // Screen -1 means the one the pointer is on. The motion goes first, so the button acts at (x,
  // y).
  XTestFakeMotionEvent(x11, -1, x, y, CurrentTime);
  if (button != 0) XTestFakeButtonEvent(x11, static_cast<unsigned>(button), down ? True : False, CurrentTime);
  XFlush(x11);
}

void FakeRelativeMotion(int dx, int dy) {
  Display* x11 = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XTestFakeRelativeMotionEvent(x11, dx, dy, CurrentTime);
  // Waits until the server has handled the motion, so a position asked for next includes it; False
  // keeps the queued events.
  XSync(x11, False);
}

PointerPoint PointerPosition() {
  Display* x11 = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  Window root = 0, child = 0;
  int x = 0, y = 0, winX = 0, winY = 0;
  unsigned mask = 0;
  // Root coordinates are returned; the window ones are required arguments only.
  XQueryPointer(x11, DefaultRootWindow(x11), &root, &child, &x, &y, &winX, &winY, &mask);
  return {x, y};
}

}  // namespace korvela::test
