#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "player/screen_backend.h"

namespace korvela::test {

// A monitor set under the test's control. Changes reach the screen object only
// when the test says so (Notify), as the system's notifications would.
class FakeScreenBackend : public IScreenBackend {
 public:
  std::vector<TMonitorData> monitors;
  int systemCount = 0;
  // What SetTopology does: the result it gives and the monitors it leaves.
  int topologyResult = smrOk;
  std::optional<std::vector<TMonitorData>> monitorsAfterTopology;
  // Notifications the change sends before SetTopology returns, as the desktop's does.
  std::vector<TScreenChange> notifyDuringTopology;

  std::vector<int> topologyCalls;
  std::vector<TRect> confinements;
  int releases = 0;

  std::vector<TMonitorData> EnumMonitors() override { return monitors; }
  int SystemMonitorCount() override { return systemCount; }
  bool CurrentBounds(uintptr_t handle, TRect& bounds) override {
    for (const TMonitorData& m : monitors)
      if (m.handle == handle) {
        bounds = m.bounds;
        return true;
      }
    return false;
  }
  int SetTopology(int screenMode) override {
    topologyCalls.push_back(screenMode);
    if (monitorsAfterTopology) monitors = *monitorsAfterTopology;
    for (TScreenChange change : notifyDuringTopology) Notify(change);
    return topologyResult;
  }
  void ConfineCursor(const TRect& bounds) override { confinements.push_back(bounds); }
  void ReleaseCursor() override { ++releases; }
  void SetChangeHandler(std::function<void(TScreenChange)> handler) override { handler_ = std::move(handler); }

  void Notify(TScreenChange change) {
    if (handler_) handler_(change);
  }
  bool HasHandler() const { return static_cast<bool>(handler_); }

 private:
  std::function<void(TScreenChange)> handler_;
};

// Monitors for the tests: a primary one and secondary ones, each with its own handle.
inline TMonitorData Primary(int width = 1920, int height = 1080) {
  return {1, RectOfSize(0, 0, width, height), RectOfSize(0, 0, width, height - 40), true, 96};
}
inline TMonitorData Secondary(uintptr_t handle = 2, int left = 1920, int width = 1280, int height = 720) {
  return {handle, RectOfSize(left, 0, width, height), RectOfSize(left, 0, width, height), false, 144};
}

}  // namespace korvela::test
