#pragma once

#include <gdk/gdk.h>

#include <vector>

#include "player/screen_backend.h"

namespace korvela {

// Switches the X display's outputs to a topology (see PlanScreenLayout) with
// XRandR. Returns smrOk or a TScreenModeResult.
int ApplyScreenMode(GdkDisplay* display, int screenMode);

// The monitors the X server shows now (XRandR's active monitors), in its order.
std::vector<TRect> ServerMonitors(GdkDisplay* display);

}  // namespace korvela
