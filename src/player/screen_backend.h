#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace korvela {

// A rectangle as the screen object reports it: right and bottom are exclusive.
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TRect&) const = default;
};

inline TRect RectOfSize(int left, int top, int width, int height) { return {left, top, left + width, top + height}; }

// One monitor as the system lists it.
struct TMonitorData {
  uintptr_t handle = 0;  // the system's name for the monitor; stable while it exists
  TRect bounds;
  TRect workarea;
  bool primary = false;
  int pixelsPerInch = 0;  // 0 when the system cannot say
};

// What changed in the system's monitor set.
enum class TScreenChange {
  MonitorArrival,  // a monitor was added
  MonitorChanged,  // an existing monitor changed (geometry, work area)
  MonitorRemove,   // a monitor went away
  DisplayChanged,  // the desktop as a whole was laid out anew
};

// Display topologies, as the flags of the desktop's own settings dialog name them.
enum TScreenMode : int {
  smInternal = 1,  // the built-in (primary) output only
  smClone = 2,     // every output shows the primary's picture
  smExtend = 4,    // every output on, side by side
  smExternal = 8,  // the outputs other than the built-in one only
};

// Results of a topology change besides 0 (done).
enum TScreenModeResult : int {
  smrOk = 0,
  smrNoSystem = 1,    // no display server, or one without output control
  smrBadMode = 2,     // not one of the four topologies
  smrNoOutput = 3,    // no output that the topology could switch on
  smrRejected = 4,    // the display server refused the new layout
  smrNotReached = 5,  // applied, but the new layout did not show up in time
};

// The system side of the screen object: the monitor list, its change
// notifications, the display topology and the pointer confinement. The desktop's
// implementation lives with the shell; tests give their own.
class IScreenBackend {
 public:
  virtual ~IScreenBackend() = default;

  // The monitors in the system's order.
  virtual std::vector<TMonitorData> EnumMonitors() = 0;
  // How many monitors the system counts when the list cannot be had.
  virtual int SystemMonitorCount() = 0;
  // The monitor's bounds as they are now; false when it no longer exists.
  virtual bool CurrentBounds(uintptr_t handle, TRect& bounds) = 0;
  // Applies one of the topologies; smrOk or another result code.
  virtual int SetTopology(int screenMode) = 0;
  // Keeps the pointer inside `bounds` until released or confined anew.
  virtual void ConfineCursor(const TRect& bounds) = 0;
  virtual void ReleaseCursor() = 0;
  // Where change notifications go, on the main thread; empty to stop them.
  virtual void SetChangeHandler(std::function<void(TScreenChange)> handler) = 0;
};

}  // namespace korvela
