#include "player/media_host_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/debug_log.h"
#include "platform/folders.h"
#include "platform/seqpacket.h"
#include "platform/tick_count.h"
#include "player/media_record.h"

extern char** environ;

namespace korvela {

std::filesystem::path TMediaHostProcess::DefaultProgram() { return ProgramFolder() / "clipwell"; }

bool TMediaHostProcess::Start(const std::filesystem::path& program, uint64_t windowId, uint32_t readyMs) {
  Stop();
  std::vector<std::string> args{program.string()};
  if (windowId != 0) {
    args.push_back("--wid");
    args.push_back(std::to_string(windowId));
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    DebugLog("Error.MediaHost: cannot start " + program.string());
    return false;
  }
  pid_ = pid;
  const uint32_t start = TickCount();
  while (TicksSince(start) < readyMs) {
    const int fd = ConnectSeqpacket(MediaHostEndpoint());
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      DebugLog("Error.MediaHost: the host ended at start");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  DebugLog("Error.MediaHost: the host did not get ready");
  Stop();
  return false;
}

void TMediaHostProcess::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const uint32_t start = TickCount();
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (TicksSince(start) > 5000) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

}  // namespace korvela
