#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korvela::test {

// An X server with real XRandR outputs: Xorg with the dummy video driver on a free
// display number, in a folder of its own (configuration and log). Output DUMMY0
// (1920x1080) is on and primary; DUMMY1 and the others are disconnected until a
// mode is set on them (ConnectSecond), and stay connected after that, also when
// switched off, as a plugged-in television does. Modes offered: 1920x1080,
// 1280x720, 1024x768. The server ends with the object and with the process.
class TwoMonitorDisplay {
 public:
  TwoMonitorDisplay();
  ~TwoMonitorDisplay();
  TwoMonitorDisplay(const TwoMonitorDisplay&) = delete;
  TwoMonitorDisplay& operator=(const TwoMonitorDisplay&) = delete;

  // ":<n>"
  std::string name() const { return ":" + std::to_string(number_); }
  // Makes this the process's display (DISPLAY, X11 backend) before GTK starts.
  void UseAsDefault() const;

  // Runs xrandr on this display with `args`; true when it succeeded.
  bool Xrandr(const std::vector<std::string>& args) const;
  // DUMMY1 on in `mode`, right of DUMMY0.
  bool ConnectSecond(const std::string& mode = "1920x1080") const;
  // DUMMY1 off (it stays connected).
  bool SwitchOffSecond() const;
  // Only DUMMY0 on, in 1920x1080 at the corner, and primary.
  bool Reset() const;

 private:
  int pid_ = -1;
  int number_ = -1;
  std::filesystem::path folder_;
};

}  // namespace korvela::test
