// Kept apart: the X11 headers' macros clash with GoogleTest's names.
#include "fake_pointer.h"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace korvela::test {

void FakePointerEvent(int x, int y, int button, bool down) {
  Display* x11 = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XTestFakeMotionEvent(x11, -1, x, y, CurrentTime);
  if (button != 0) XTestFakeButtonEvent(x11, static_cast<unsigned>(button), down ? True : False, CurrentTime);
  XFlush(x11);
}

}  // namespace korvela::test
