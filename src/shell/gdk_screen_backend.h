#pragma once

#include <gdk/gdk.h>

#include <functional>

#include "player/screen_backend.h"
#include "shell/pointer_barriers.h"

namespace korvela {

// The desktop's side of the screen object: GDK's monitors of one display, its
// monitor signals, XRandR for the topology and XFixes barriers for the pointer.
class TGdkScreenBackend : public IScreenBackend {
 public:
  explicit TGdkScreenBackend(GdkDisplay* display);
  ~TGdkScreenBackend() override;
  TGdkScreenBackend(const TGdkScreenBackend&) = delete;
  TGdkScreenBackend& operator=(const TGdkScreenBackend&) = delete;

  std::vector<TMonitorData> EnumMonitors() override;
  int SystemMonitorCount() override;
  bool CurrentBounds(uintptr_t handle, TRect& bounds) override;
  int SetTopology(int screenMode) override;
  void ConfineCursor(const TRect& bounds) override { barriers_.Confine(bounds); }
  void ReleaseCursor() override { barriers_.Release(); }
  void SetChangeHandler(std::function<void(TScreenChange)> handler) override { handler_ = std::move(handler); }

 private:
  GdkDisplay* display_;
  TPointerBarriers barriers_;
  std::function<void(TScreenChange)> handler_;
  // Changes seen since the last report; GDK signals one change in several steps,
  // so they are reported together once it has finished.
  bool pending_[4] = {false, false, false, false};
  guint idle_ = 0;

  void Note(TScreenChange change);
  void WatchMonitor(GdkMonitor* monitor);
  bool GdkMatchesServer();

  static void OnMonitorAdded(GdkDisplay*, GdkMonitor* monitor, gpointer self);
  static void OnMonitorRemoved(GdkDisplay*, GdkMonitor* monitor, gpointer self);
  static void OnMonitorNotify(GObject*, GParamSpec*, gpointer self);
  static void OnMonitorsChanged(GdkScreen*, gpointer self);
  static gboolean OnIdle(gpointer self);
};

}  // namespace korvela
