#pragma once

#include <memory>
#include <string>

#include "platform/input_idle.h"

namespace korvela {

// The X server's own idle time (screen-saver extension, libXss), over a connection
// of its own to `displayName` (empty: $DISPLAY). Without a display, or without the
// extension, the idle time is 0. Ask it from the main thread: GTK uses Xlib there
// too, and Xlib is not set up for threads.
std::shared_ptr<IInputIdle> NewX11InputIdle(const std::string& displayName = "");

}  // namespace korvela
