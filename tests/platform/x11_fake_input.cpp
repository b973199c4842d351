// Kept apart: the X11 headers' macros clash with GoogleTest's names.
#include "x11_fake_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <stdexcept>

namespace korvela::test {
namespace {

// Each helper opens one for a single call; a failed open throws, so the destructor never sees
// null.
class Connection {
 public:
  Connection() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) throw std::runtime_error("no X display");
  }
  ~Connection() { XCloseDisplay(display_); }
  Display* get() const { return display_; }

 private:
  Display* display_;
};

}  // namespace

void FakeKeyTap() {
  Connection x;
  const KeyCode shift = XKeysymToKeycode(x.get(), XK_Shift_L);
  XTestFakeKeyEvent(x.get(), shift, True, CurrentTime);
  XTestFakeKeyEvent(x.get(), shift, False, CurrentTime);
  // Xlib buffers requests: this sends both and waits until the server has processed them. False
  // keeps any queued events.
  XSync(x.get(), False);
}

void FakePointerMoveTo(int x, int y) {
  Connection c;
  // -1 means the screen the pointer is on now.
  XTestFakeMotionEvent(c.get(), -1, x, y, CurrentTime);
  XSync(c.get(), False);
}

void PointerAt(int& x, int& y) {
  Connection c;
  Window root, child;
  int wx, wy;
  unsigned mask;
  // Only the position relative to the root window is kept; the call requires the other outputs.
  XQueryPointer(c.get(), DefaultRootWindow(c.get()), &root, &child, &x, &y, &wx, &wy, &mask);
}

}  // namespace korvela::test
