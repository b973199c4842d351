#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace korvela {

// One running copy per installation: a lock file and a Unix socket in the
// runtime folder, named from a hash of the executable's full path, so two
// installations in different folders each run once.
class TSingleInstance {
 public:
  explicit TSingleInstance(const std::filesystem::path& programFile);
  ~TSingleInstance();
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // True when another copy runs: it has been asked to present its main window
  // and this copy should end. Otherwise this copy becomes the first one and calls
  // `onPresent` on the main thread whenever a later copy starts. Without a usable
  // runtime folder it reports false and protects nothing.
  bool CheckRunOnce(std::function<void()> onPresent);

 private:
  std::filesystem::path lockPath_, socketPath_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  unsigned watch_ = 0;
  std::function<void()> onPresent_;

  static int OnConnection(int fd, unsigned condition, void* self);
};

}  // namespace korvela
