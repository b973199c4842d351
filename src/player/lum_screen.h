#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/screen_info.h"
#include "player/screen_backend.h"

namespace korvela {

// One monitor of the screen object's list, as it was when the list was made.
class TLumMonitor {
 public:
  TLumMonitor(const TMonitorData& data, int monitorNum) : data_(data), monitorNum_(monitorNum) {}

  uintptr_t Handle() const { return data_.handle; }
  int MonitorNum() const { return monitorNum_; }  // index in the list
  int Left() const { return data_.bounds.Left; }
  int Top() const { return data_.bounds.Top; }
  int Width() const { return data_.bounds.Width(); }
  int Height() const { return data_.bounds.Height(); }
  TRect BoundsRect() const { return data_.bounds; }
  TRect WorkareaRect() const { return data_.workarea; }
  bool Primary() const { return data_.primary; }
  int PixelsPerInch() const { return data_.pixelsPerInch; }

 private:
  TMonitorData data_;
  int monitorNum_;
};

// The program's monitor list. It follows the system's monitor notifications: each
// one lists the monitors again and then raises its event. It also switches the
// display topology, places windows on monitors and confines the pointer.
//
// It is also the monitor source of the application state (monitor count and
// sizes for the log-in's environment text), which owns it.
class TLumScreen : public IScreenInfo {
 public:
  explicit TLumScreen(std::unique_ptr<IScreenBackend> backend);
  ~TLumScreen() override;
  TLumScreen(const TLumScreen&) = delete;
  TLumScreen& operator=(const TLumScreen&) = delete;

  // The number of monitors in the list; the system's count while the list is empty.
  int MonitorCount() const override;
  // The listed monitors' rectangles, in list order.
  std::vector<MonitorRect> Monitors() const override;

  // The first monitor marked primary / the first not marked primary; -1 when none.
  int PrimaryMonitorIndex() const;
  int SlaveryMonitorIndex() const;
  // The monitor at `index`; null outside the list.
  const TLumMonitor* GetMonitor(int index) const;

  // Applies a display topology (TScreenMode), then lists the monitors again.
  // Returns 0 when it was applied, else a TScreenModeResult.
  int SetMultiMonitor(int ScreenMode);

  // Hands the current bounds of monitor `index` to `place`. Nothing happens for
  // an index outside the list or a monitor that has gone since it was listed.
  bool PlaceOnMonitor(int index, const std::function<void(const TRect&)>& place) const;

  // Keeps the pointer on the primary monitor; no change when there is none.
  void ConfineCursorToPrimary();
  void ReleaseCursor();

  // Events (one handler each; the sender is this object).
  std::function<void(TLumScreen& sender)> OnMonitorArrival;
  std::function<void(TLumScreen& sender)> OnMonitorChanged;
  std::function<void(TLumScreen& sender)> OnMonitorRemove;
  std::function<void(TLumScreen& sender)> OnDisplayChanged;

 private:
  std::unique_ptr<IScreenBackend> backend_;
  std::vector<std::unique_ptr<TLumMonitor>> monitors_;

  void ListMonitors();
  void SystemChanged(TScreenChange change);
};

// The program's screen object; null while none exists.
TLumScreen* LumScreen();

}  // namespace korvela
