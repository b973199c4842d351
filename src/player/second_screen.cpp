#include "player/second_screen.h"

namespace korvela {

TSecondScreen::TSecondScreen(TLumScreen& screen, TWindowFactory factory)
    : screen_(screen), factory_(std::move(factory)) {
  screen_.OnDisplayChanged = [this](TLumScreen& s) {
    if (s.MonitorCount() == 1) CloseSubVideo();
    else if (s.MonitorCount() > 1) OpenSubVideo();
  };
  screen_.OnMonitorArrival = [this](TLumScreen& s) {
    if (s.MonitorCount() > 1) OpenSubVideo();
  };
  screen_.OnMonitorRemove = [this](TLumScreen& s) {
    if (s.MonitorCount() == 1) CloseSubVideo();
  };
}

TSecondScreen::~TSecondScreen() {
  screen_.OnDisplayChanged = nullptr;
  screen_.OnMonitorArrival = nullptr;
  screen_.OnMonitorRemove = nullptr;
}

int TSecondScreen::OpenSubVideo() {
  // Extending the desktop may let the main loop run until the system shows the
  // new layout, so monitor events (and a nested open) can come inside this call.
  if (screen_.MonitorCount() <= 1) screen_.SetMultiMonitor(smExtend);
  int result = 0;
  if (screen_.MonitorCount() >= 2) {
    if (!window_ && factory_) window_ = factory_();
    if (window_) {
      screen_.PlaceOnMonitor(screen_.SlaveryMonitorIndex(), [this](const TRect& r) { window_->SetBounds(r); });
      window_->Show();
      result = 1;
    }
  }
  ProjectionChanged(screen_.MonitorCount() >= 2 ? 1 : -1);
  return result;
}

int TSecondScreen::CloseSubVideo() {
  int result = 0;
  if (window_) {
    window_->Hide();
    result = 1;
  }
  ProjectionChanged(screen_.MonitorCount() >= 2 ? 0 : -1);
  return result;
}

void TSecondScreen::ProjectionChanged(int status) {
  projection_ = status;
  if (OnProjectionChanged) OnProjectionChanged(status);
}

}  // namespace korvela
