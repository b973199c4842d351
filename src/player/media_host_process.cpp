#include "player/media_host_process.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

bool TMediaHostProcess::Spawn() {
  if (::access(program_.c_str(), X_OK) != 0) {
    // Said once, not at every retry of a kept host.
    if (!startFailed_) DebugLog("Error.MediaHost: cannot start " + program_.string());
    startFailed_ = true;
    return false;
  }
  std::vector<std::string> args{program_.string()};
  if (windowId_ != 0) {
    args.push_back("--wid");
    args.push_back(std::to_string(windowId_));
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const char* path = program_.c_str();
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    DebugLog("Error.MediaHost: cannot start " + program_.string());
    return false;
  }
  if (pid == 0) {
    // Only system calls from here to the exec. The host ends with this process,
    // also when it ends before the host has started to run.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    // The host gets none of this process's descriptors beyond the standard three,
    // and reads nothing: its standard input is /dev/null.
    const int nothing = ::open("/dev/null", O_RDONLY);
    if (nothing > 0) {
      ::dup2(nothing, 0);
      ::close(nothing);
    }
    ::close_range(3, ~0U, 0);
    ::execve(path, argv.data(), environ);
    ::_exit(127);
  }
  pid_ = pid;
  startedAt_ = TickCount();
  startFailed_ = false;
  return true;
}

bool TMediaHostProcess::Start(const std::filesystem::path& program, uint64_t windowId, uint32_t readyMs) {
  Stop();
  program_ = program;
  windowId_ = windowId;
  if (!Spawn()) return false;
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

bool TMediaHostProcess::StartKept(const std::filesystem::path& program, uint64_t windowId) {
  Stop();
  program_ = program;
  windowId_ = windowId;
  kept_ = true;
  nextPauseMs_ = kFirstRestartMs;
  restarts_ = 0;
  if (SpawnWatched()) return true;
  Restart();
  return false;
}

bool TMediaHostProcess::SpawnWatched() {
  if (!Spawn()) return false;
  childWatch_ = g_child_watch_add(
      pid_,
      [](GPid, gint status, gpointer self) {
        try {
          static_cast<TMediaHostProcess*>(self)->OnEnded(status);
        } catch (...) {
          DebugLog("Error.MediaHost: the host's end was not handled");
        }
      },
      this);
  return true;
}

void TMediaHostProcess::OnEnded(int status) {
  // GLib has reaped the process and removes the watch after this call.
  childWatch_ = 0;
  pid_ = -1;
  const std::string how = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                              : "exit code " + std::to_string(WEXITSTATUS(status));
  DebugLog("Error.MediaHost: the host ended (" + how + ")");
  if (TicksSince(startedAt_) >= kSettledMs) nextPauseMs_ = kFirstRestartMs;
  Restart();
}

void TMediaHostProcess::Restart() {
  if (!kept_ || restartTimer_ != 0) return;
  const uint32_t pause = nextPauseMs_;
  nextPauseMs_ = std::min(nextPauseMs_ * 2, kLongestRestartMs);
  restartTimer_ = g_timeout_add(
      pause,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<TMediaHostProcess*>(data);
        self->restartTimer_ = 0;
        try {
          ++self->restarts_;
          if (!self->SpawnWatched()) self->Restart();
        } catch (...) {
          DebugLog("Error.MediaHost: the host was not started again");
        }
        return G_SOURCE_REMOVE;
      },
      this);
}

void TMediaHostProcess::Kill() {
  if (pid_ <= 0) return;
  DebugLog("Error.MediaHost: ending a host that stopped answering");
  // SIGKILL also ends a stopped process; a kept host's watch then starts a new one.
  ::kill(pid_, SIGKILL);
  if (childWatch_ != 0) return;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

void TMediaHostProcess::Stop() {
  kept_ = false;
  if (restartTimer_ != 0) g_source_remove(restartTimer_);
  restartTimer_ = 0;
  // Without the watch, GLib no longer reaps the process: the wait below does.
  if (childWatch_ != 0) g_source_remove(childWatch_);
  childWatch_ = 0;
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
