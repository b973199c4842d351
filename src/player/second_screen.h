#pragma once

#include <functional>
#include <memory>

#include "player/lum_screen.h"

namespace korvela {

// The second-screen window as the player sees it (the shell makes the real one).
class ISubVideoWindow {
 public:
  virtual ~ISubVideoWindow() = default;
  virtual void SetBounds(const TRect& bounds) = 0;  // covers this rectangle of the desktop
  virtual void Show() = 0;
  virtual void Hide() = 0;
};

// The video on a second monitor: opens the second-screen window when a monitor
// besides the primary one exists (asking the system to extend the desktop when
// there is only one), closes it when the second monitor goes, and tells the page
// what is projected. It follows the screen object's monitor events.
class TSecondScreen {
 public:
  using TWindowFactory = std::function<std::unique_ptr<ISubVideoWindow>()>;

  // Takes the screen's arrival, removal and display-change events.
  TSecondScreen(TLumScreen& screen, TWindowFactory factory);
  ~TSecondScreen();
  TSecondScreen(const TSecondScreen&) = delete;
  TSecondScreen& operator=(const TSecondScreen&) = delete;

  // 1 when the window is shown, else 0.
  int OpenSubVideo();
  // 1 when the window existed and is now hidden, else 0.
  int CloseSubVideo();

  // The second-screen window once made; it lives as long as this object.
  ISubVideoWindow* SubVideoForm() const { return window_.get(); }

  // 1: the video is on a second monitor; 0: its window was closed while two
  // monitors exist; -1: there is only one monitor.
  std::function<void(int Status)> OnProjectionChanged;
  // The status last told (-1 before any): a page that loads later asks for it.
  int Projection() const { return projection_; }

 private:
  TLumScreen& screen_;
  TWindowFactory factory_;
  std::unique_ptr<ISubVideoWindow> window_;
  int projection_ = -1;

  void ProjectionChanged(int status);
};

}  // namespace korvela
