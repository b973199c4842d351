#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>

namespace korvela {

// Runs the media host program (`clipwell` in the program folder) for the
// player: started with the X11 window to draw into (0: none), ended with the object.
class TMediaHostProcess {
 public:
  TMediaHostProcess() = default;
  ~TMediaHostProcess() { Stop(); }
  TMediaHostProcess(const TMediaHostProcess&) = delete;
  TMediaHostProcess& operator=(const TMediaHostProcess&) = delete;

  static std::filesystem::path DefaultProgram();

  // Starts the host and waits (up to `readyMs`) until its endpoint accepts
  // connections. False when it could not be started or did not get ready.
  bool Start(const std::filesystem::path& program, uint64_t windowId = 0, uint32_t readyMs = 10000);
  // Asks the host to end and waits for it (forcing it after a few seconds).
  void Stop();
  bool Running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

}  // namespace korvela
