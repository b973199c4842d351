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
  // Starts the host without waiting for it (the player's look for the host
  // covers its start) and keeps it running: when it ends, it is started again
  // on the main context after a pause that grows while it keeps failing, until
  // Stop. False when the first start failed; the restarts are tried all the same.
  bool StartKept(const std::filesystem::path& program, uint64_t windowId = 0);
  // Asks the host to end and waits for it (forcing it after a few seconds).
  void Stop();
  // Ends a host that stopped answering at once; a kept host is started again.
  void Kill();
  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // How many times a kept host was started again after it had ended.
  int Restarts() const { return restarts_; }

  static constexpr uint32_t kFirstRestartMs = 250;
  static constexpr uint32_t kLongestRestartMs = 8000;
  // A host that ran this long before it ended is started again after the first pause.
  static constexpr uint32_t kSettledMs = 10000;

 private:
  bool Spawn();
  bool SpawnWatched();
  void OnEnded(int status);
  void Restart();

  std::filesystem::path program_;
  uint64_t windowId_ = 0;
  pid_t pid_ = -1;
  uint32_t startedAt_ = 0;
  uint32_t nextPauseMs_ = kFirstRestartMs;
  unsigned childWatch_ = 0;
  unsigned restartTimer_ = 0;
  bool kept_ = false;
  bool startFailed_ = false;
  int restarts_ = 0;
};

}  // namespace korvela
