#pragma once

namespace korvela::test {

// Gives the test process its own X display: starts Xvfb (1920x1080, one monitor)
// on a free display number, points DISPLAY at it and initialises GTK. The server
// ends with the process, also when the process dies. Register once per binary:
//   static auto* display = testing::AddGlobalTestEnvironment(NewVirtualDisplayEnvironment());
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  int number() const { return number_; }

 private:
  int pid_ = -1;
  int number_ = -1;
};

}  // namespace korvela::test
