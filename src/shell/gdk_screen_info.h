#pragma once

#include "platform/screen_info.h"

namespace korvela {

// The monitors of the default GDK display in GDK's order. The primary monitor is
// the one the display names, else monitor 0.
class TGdkScreenInfo : public IScreenInfo {
 public:
  int MonitorCount() const override;
  std::vector<MonitorRect> Monitors() const override;
};

// The rectangle of the primary monitor; 0 x 0 with no display.
MonitorRect PrimaryMonitor(const IScreenInfo& screen);

}  // namespace korvela
