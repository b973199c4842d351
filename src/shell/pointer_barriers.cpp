#include "shell/pointer_barriers.h"

#include <algorithm>
#include <string>

#include "platform/debug_log.h"

// Last: the X11 headers' macros clash with ordinary names.
#include <X11/extensions/Xfixes.h>
#include <gdk/gdkx.h>

namespace korvela {

bool TPointerBarriers::Supported() {
  if (supported_ < 0) {
    supported_ = 0;
    if (display_ != nullptr && GDK_IS_X11_DISPLAY(display_)) {
      Display* dpy = gdk_x11_display_get_xdisplay(display_);
      int eventBase = 0, errorBase = 0;
      // Barriers came with version 5; the server only serves what the client asked for.
      int major = 5, minor = 0;
      if (XFixesQueryExtension(dpy, &eventBase, &errorBase) && XFixesQueryVersion(dpy, &major, &minor))
        supported_ = major >= 5 ? 1 : 0;
    }
  }
  return supported_ == 1;
}

void TPointerBarriers::Confine(const TRect& bounds) {
  if (active_ && bounds == bounds_) return;
  Release();
  if (bounds.Width() <= 0 || bounds.Height() <= 0 || !Supported()) return;
  Display* dpy = gdk_x11_display_get_xdisplay(display_);
  const Window root = DefaultRootWindow(dpy);
  gdk_x11_display_error_trap_push(display_);
  // A pointer outside is brought to the nearest point inside: barriers only stop
  // crossings, and it must not stay out.
  Window rootReturn = 0, childReturn = 0;
  int x = 0, y = 0, winX = 0, winY = 0;
  unsigned mask = 0;
  if (XQueryPointer(dpy, root, &rootReturn, &childReturn, &x, &y, &winX, &winY, &mask)) {
    const int insideX = std::clamp(x, bounds.Left, bounds.Right - 1);
    const int insideY = std::clamp(y, bounds.Top, bounds.Bottom - 1);
    if (insideX != x || insideY != y) XWarpPointer(dpy, 0, root, 0, 0, 0, 0, insideX, insideY);
  }
  // Each edge lets the pointer through only inward; the right and bottom lines lie
  // just past the last pixel.
  const int l = bounds.Left, t = bounds.Top, r = bounds.Right, b = bounds.Bottom;
  barriers_[0] = XFixesCreatePointerBarrier(dpy, root, l, t, l, b, BarrierPositiveX, 0, nullptr);
  barriers_[1] = XFixesCreatePointerBarrier(dpy, root, r, t, r, b, BarrierNegativeX, 0, nullptr);
  barriers_[2] = XFixesCreatePointerBarrier(dpy, root, l, t, r, t, BarrierPositiveY, 0, nullptr);
  barriers_[3] = XFixesCreatePointerBarrier(dpy, root, l, b, r, b, BarrierNegativeY, 0, nullptr);
  XSync(dpy, False);
  if (const int error = gdk_x11_display_error_trap_pop(display_); error != 0) {
    DebugLog("Error.ConfineCursor: X error " + std::to_string(error));
    active_ = true;  // let Release drop whatever was made
    Release();
    return;
  }
  active_ = true;
  bounds_ = bounds;
}

void TPointerBarriers::Release() {
  if (!active_) return;
  active_ = false;
  Display* dpy = gdk_x11_display_get_xdisplay(display_);
  gdk_x11_display_error_trap_push(display_);
  for (unsigned long& barrier : barriers_) {
    if (barrier != 0) XFixesDestroyPointerBarrier(dpy, barrier);
    barrier = 0;
  }
  XFlush(dpy);
  gdk_x11_display_error_trap_pop_ignored(display_);
}

}  // namespace korvela
