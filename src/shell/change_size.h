#pragma once

namespace korvela {

struct WindowPoint {
  int x = -1, y = -1;
};

struct WindowRect {
  int left = 0, top = 0, width = 0, height = 0;
};

// What the main window does for a size request from the page, measured against
// monitor 0 (`monitorWidth` x `monitorHeight`).
struct ChangeSizePlan {
  bool coverMonitor = false;  // store the current position, then cover the primary monitor
  WindowRect rect;            // otherwise: the new place and size
  WindowPoint historyPos;     // the remembered position afterwards
};

// A zero size, or the monitor's full width or height, covers the monitor.
// Otherwise the window keeps its remembered position while the new size fits, is
// moved inward 10 px from the right or bottom edge when it would cross it, and a
// first reduced size goes 10 px from the right and top edges.
ChangeSizePlan PlanChangeSize(int width, int height, int monitorWidth, int monitorHeight, WindowPoint historyPos,
                              WindowPoint currentPos);

}  // namespace korvela
