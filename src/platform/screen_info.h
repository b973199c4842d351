#pragma once

#include <vector>

namespace korvela {

struct MonitorRect {
  int left = 0, top = 0, width = 0, height = 0;
  bool primary = false;
};

// What the program needs to know of the monitors, in the system's enumeration
// order. The display-backed implementation comes with the shell; tests and
// headless runs give a fixed list.
class IScreenInfo {
 public:
  virtual ~IScreenInfo() = default;
  virtual int MonitorCount() const = 0;
  virtual std::vector<MonitorRect> Monitors() const = 0;
};

// A fixed monitor list.
class FixedScreenInfo : public IScreenInfo {
 public:
  explicit FixedScreenInfo(std::vector<MonitorRect> monitors = {}) : monitors_(std::move(monitors)) {}
  int MonitorCount() const override { return static_cast<int>(monitors_.size()); }
  std::vector<MonitorRect> Monitors() const override { return monitors_; }

 private:
  std::vector<MonitorRect> monitors_;
};

}  // namespace korvela
