#include "shell/gdk_screen_backend.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <tuple>

#include "platform/debug_log.h"
#include "platform/main_thread.h"
#include "shell/xrandr_layout.h"

// Last: the X11 headers' macros clash with ordinary names.
#include <gdk/gdkx.h>

namespace korvela {
namespace {

// How long a topology change may take to reach GDK.
constexpr uint32_t kLayoutWaitMs = 3000;

uintptr_t HandleOf(GdkMonitor* monitor) {
  if (GDK_IS_X11_MONITOR(monitor)) return static_cast<uintptr_t>(gdk_x11_monitor_get_output(monitor));
  return reinterpret_cast<uintptr_t>(monitor);
}

TRect RectOf(const GdkRectangle& r) { return RectOfSize(r.x, r.y, r.width, r.height); }

// The dots per inch the desktop draws with on this monitor: the font resolution
// (96 unless the desktop sets another) times the monitor's scale.
int EffectivePixelsPerInch(GdkMonitor* monitor) {
  double dpi = 96;
  if (GtkSettings* settings = gtk_settings_get_default(); settings != nullptr) {
    gint xftDpi = -1;
    g_object_get(settings, "gtk-xft-dpi", &xftDpi, nullptr);
    if (xftDpi > 0) dpi = xftDpi / 1024.0;
  }
  return static_cast<int>(std::lround(dpi * gdk_monitor_get_scale_factor(monitor)));
}

std::vector<TRect> GdkRects(GdkDisplay* display) {
  std::vector<TRect> list;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle g;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &g);
    list.push_back(RectOf(g));
  }
  return list;
}

}  // namespace

TGdkScreenBackend::TGdkScreenBackend(GdkDisplay* display) : display_(display), barriers_(display) {
  if (display_ == nullptr) return;
  g_signal_connect(display_, "monitor-added", G_CALLBACK(OnMonitorAdded), this);
  g_signal_connect(display_, "monitor-removed", G_CALLBACK(OnMonitorRemoved), this);
  g_signal_connect(gdk_display_get_default_screen(display_), "monitors-changed", G_CALLBACK(OnMonitorsChanged), this);
  for (int i = 0; i < gdk_display_get_n_monitors(display_); ++i) WatchMonitor(gdk_display_get_monitor(display_, i));
}

TGdkScreenBackend::~TGdkScreenBackend() {
  if (idle_ != 0) g_source_remove(idle_);
  if (display_ == nullptr) return;
  for (int i = 0; i < gdk_display_get_n_monitors(display_); ++i)
    g_signal_handlers_disconnect_by_data(gdk_display_get_monitor(display_, i), this);
  g_signal_handlers_disconnect_by_data(gdk_display_get_default_screen(display_), this);
  g_signal_handlers_disconnect_by_data(display_, this);
}

void TGdkScreenBackend::WatchMonitor(GdkMonitor* monitor) {
  g_signal_connect(monitor, "notify::geometry", G_CALLBACK(OnMonitorNotify), this);
  g_signal_connect(monitor, "notify::workarea", G_CALLBACK(OnMonitorNotify), this);
}

std::vector<TMonitorData> TGdkScreenBackend::EnumMonitors() {
  std::vector<TMonitorData> list;
  if (display_ == nullptr) return list;
  for (int i = 0; i < gdk_display_get_n_monitors(display_); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display_, i);
    GdkRectangle geometry, workarea;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &workarea);
    const bool primary = gdk_monitor_is_primary(monitor) != FALSE;
    // Mirrored outputs show one picture of the desktop: they count as one monitor.
    const auto mirror =
        std::find_if(list.begin(), list.end(), [&](const TMonitorData& m) { return m.bounds == RectOf(geometry); });
    if (mirror != list.end()) {
      mirror->primary = mirror->primary || primary;
      continue;
    }
    list.push_back({HandleOf(monitor), RectOf(geometry), RectOf(workarea), primary, EffectivePixelsPerInch(monitor)});
  }
  return list;
}

int TGdkScreenBackend::SystemMonitorCount() {
  const int server = static_cast<int>(ServerMonitors(display_).size());
  if (server > 0) return server;
  return display_ != nullptr ? gdk_display_get_n_monitors(display_) : 0;
}

bool TGdkScreenBackend::CurrentBounds(uintptr_t handle, TRect& bounds) {
  if (display_ == nullptr) return false;
  for (int i = 0; i < gdk_display_get_n_monitors(display_); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display_, i);
    if (HandleOf(monitor) != handle) continue;
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    bounds = RectOf(g);
    return true;
  }
  return false;
}

bool TGdkScreenBackend::GdkMatchesServer() {
  std::vector<TRect> server = ServerMonitors(display_), gdk = GdkRects(display_);
  auto order = [](const TRect& a, const TRect& b) {
    return std::tie(a.Left, a.Top, a.Right, a.Bottom) < std::tie(b.Left, b.Top, b.Right, b.Bottom);
  };
  std::sort(server.begin(), server.end(), order);
  std::sort(gdk.begin(), gdk.end(), order);
  return server == gdk;
}

int TGdkScreenBackend::SetTopology(int screenMode) {
  const int result = ApplyScreenMode(display_, screenMode);
  if (result != smrOk) return result;
  // GDK learns of the new layout from the server's notifications, which the main
  // loop delivers. This wait lets the main loop run (page calls, timers and our
  // own monitor events included) until GDK lists what the server shows, as the
  // system's own topology switch delivers its display notifications before it
  // returns; whatever runs inside sees a consistent monitor list at each step.
  if (!PumpUntil([this] { return GdkMatchesServer(); }, kLayoutWaitMs)) {
    DebugLog("Error.SetMultiMonitor: the new layout did not reach the desktop in time");
    return smrNotReached;
  }
  return smrOk;
}

void TGdkScreenBackend::Note(TScreenChange change) {
  pending_[static_cast<int>(change)] = true;
  if (idle_ == 0) idle_ = g_idle_add(OnIdle, this);
}

void TGdkScreenBackend::OnMonitorAdded(GdkDisplay*, GdkMonitor* monitor, gpointer data) {
  auto* self = static_cast<TGdkScreenBackend*>(data);
  self->WatchMonitor(monitor);
  self->Note(TScreenChange::MonitorArrival);
}

void TGdkScreenBackend::OnMonitorRemoved(GdkDisplay*, GdkMonitor* monitor, gpointer data) {
  auto* self = static_cast<TGdkScreenBackend*>(data);
  g_signal_handlers_disconnect_by_data(monitor, self);
  self->Note(TScreenChange::MonitorRemove);
}

void TGdkScreenBackend::OnMonitorNotify(GObject*, GParamSpec*, gpointer data) {
  static_cast<TGdkScreenBackend*>(data)->Note(TScreenChange::MonitorChanged);
}

void TGdkScreenBackend::OnMonitorsChanged(GdkScreen*, gpointer data) {
  static_cast<TGdkScreenBackend*>(data)->Note(TScreenChange::DisplayChanged);
}

gboolean TGdkScreenBackend::OnIdle(gpointer data) {
  auto* self = static_cast<TGdkScreenBackend*>(data);
  self->idle_ = 0;
  // Removal and arrival first, the whole desktop last: handlers of the desktop
  // change then see every monitor event of the same change already handled.
  for (TScreenChange change : {TScreenChange::MonitorRemove, TScreenChange::MonitorArrival,
                               TScreenChange::MonitorChanged, TScreenChange::DisplayChanged}) {
    bool& pending = self->pending_[static_cast<int>(change)];
    if (!pending) continue;
    pending = false;
    if (!self->handler_) continue;
    // Handlers run program code; nothing of it may unwind into GLib.
    try {
      self->handler_(change);
    } catch (const std::exception& e) {
      DebugLog(std::string("Error.TLumScreen: ") + e.what());
    } catch (...) {
      DebugLog("Error.TLumScreen: unknown error");
    }
  }
  return G_SOURCE_REMOVE;
}

}  // namespace korvela
