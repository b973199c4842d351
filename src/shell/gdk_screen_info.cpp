/*
 * Reads the monitors from GDK afresh on every call and caches nothing, so a returned list is a
 * snapshot that a later layout change leaves outdated.
 */
#include "shell/gdk_screen_info.h"

#include <gdk/gdk.h>

namespace korvela {

int TGdkScreenInfo::MonitorCount() const {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr ? gdk_display_get_n_monitors(display) : 0;
}

std::vector<MonitorRect> TGdkScreenInfo::Monitors() const {
  std::vector<MonitorRect> list;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return list;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    // When the display names no primary monitor, index 0 gets the flag, so callers need no special
    // case.
    list.push_back({g.x, g.y, g.width, g.height, primary != nullptr ? monitor == primary : i == 0});
  }
  return list;
}

MonitorRect PrimaryMonitor(const IScreenInfo& screen) {
  const std::vector<MonitorRect> list = screen.Monitors();
  for (const MonitorRect& m : list)
    if (m.primary) return m;
  // Reached when no entry carries the flag; the empty check keeps front() off an empty list.
  return list.empty() ? MonitorRect{} : list.front();
}

}  // namespace korvela
