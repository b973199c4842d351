/*
 * Runs the korvela program as a child process for tests and watches it through its exit status,
 * its log and /proc. CopyProgram can lay out the folder to run from and MakeOtherUser a home for a
 * second user; Program then forks, and the child sets up its output, environment and user before
 * it execs. WaitExit and LogHas poll inside PumpUntil, so the main loop keeps running while they
 * wait.
 */
#include "support/program_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "platform/main_thread.h"
#include "support/temp_dir.h"
#include "support/web_harness.h"

namespace korvela::test {

namespace fs = std::filesystem;

OtherUser MakeOtherUser(uid_t uid, const fs::path& home) {
  // The other user can reach the home only if each folder above it may be searched; the walk stops
  // short of the root folder.
  for (fs::path up = home.parent_path(); !up.empty() && up != up.root_path(); up = up.parent_path())
    ::chmod(up.c_str(), 0755);
  // The empty name stands for the home itself.
  for (const char* sub : {"", ".local/share", ".cache", ".config", ".run"}) {
    fs::create_directories(home / sub);
    // Walking up from the subfolder also hands over the folders between: for .local/share that is
    // .local too, and then the home.
    for (fs::path p = home / sub; p != home.parent_path(); p = p.parent_path()) {
      if (::chown(p.c_str(), uid, uid) != 0) throw std::runtime_error("chown " + p.string());
      ::chmod(p.c_str(), 0700);
    }
  }
  return {uid, home};
}

Program::Program(const fs::path& folder, const fs::path& log, const fs::path& console, const OtherUser* as) {
  const fs::path suppressions = LeakSuppressionsFile();
  if (as != nullptr) {
    // Opening for appending creates a missing log without emptying an existing one, so that chown
    // has a file to work on.
    std::ofstream(log, std::ios::app).flush();
    if (::chown(log.c_str(), as->uid, as->uid) != 0) throw std::runtime_error("chown " + log.string());
  }
  // Appending, so that lines written by several processes at once stay whole.
  const int consoleFd = console.empty() ? -1 : ::open(console.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come; a changed parent id
    // reveals that case.
    if (::getppid() != parent) ::_exit(1);
    ::setenv("KORVELA_DEBUG_LOG", log.c_str(), 1);
    // The copies made by dup2 do not inherit close-on-exec, so they stay open in the program while
    // consoleFd itself closes.
    if (consoleFd >= 0) {
      ::dup2(consoleFd, STDOUT_FILENO);
      ::dup2(consoleFd, STDERR_FILENO);
      ::setenv("KORVELA_PAGE_CONSOLE", "1", 1);
    }
    // A run that ends by itself is checked for leaks as the tests are.
    PassLeakCheckToChild(suppressions);
    if (as != nullptr) {
      ::setenv("HOME", as->home.c_str(), 1);
      ::setenv("XDG_DATA_HOME", (as->home / ".local/share").c_str(), 1);
      ::setenv("XDG_CACHE_HOME", (as->home / ".cache").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (as->home / ".config").c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", (as->home / ".run").c_str(), 1);
      ::setenv("KORVELA_MEDIA_HEADLESS", "1", 1);
      // The order matters: once setuid has given up root, the process may no longer change its
      // groups.
      if (::setgroups(0, nullptr) != 0 || ::setgid(as->uid) != 0 || ::setuid(as->uid) != 0) ::_exit(126);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a change of user clears it
      if (::getppid() != parent) ::_exit(1);
    }
    // execl returns only on failure; exit code 127 then tells this apart from 126, a failed change
    // of user.
    const std::string exe = (folder / "korvela").string();
    ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (consoleFd >= 0) ::close(consoleFd);
}

Program::~Program() {
  // A stored exit code means the child has been reaped, and its pid may by now belong to another
  // process, so no signal is sent.
  if (pid_ > 0 && !exitCode_) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::optional<int> Program::WaitExit(uint32_t timeoutMs) {
  PumpUntil(
      [&] {
        int status = 0;
        // An end by a signal is reported as 128, whichever signal it was. After the child is
        // reaped, later calls return the stored code.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        return exitCode_.has_value();
      },
      timeoutMs);
  return exitCode_;
}

fs::path CopyProgram(const fs::path& to) {
  const fs::path dist = DistFolder();
  fs::create_directories(to / "webext");
  fs::create_directories(to / "ui");
  fs::copy_file(dist / "korvela", to / "korvela");
  fs::copy_file(dist / "clipwell", to / "clipwell");
  fs::copy_file(dist / "webext" / "libkorvela-pages.so", to / "webext" / "libkorvela-pages.so");
  // The pages with their scripts, style sheets and text tables.
  fs::copy(dist / "ui", to / "ui", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  return to;
}

bool LogHas(const fs::path& log, const std::string& text, uint32_t timeoutMs) {
  return PumpUntil([&] { return ReadFile(log).find(text) != std::string::npos; }, timeoutMs);
}

std::vector<HostProcess> MediaHostsOf(pid_t parent) {
  std::vector<HostProcess> hosts;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // In /proc the folders of processes have names made of digits alone.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream statFile(entry.path() / "stat");
    std::string stat;
    // A process may vanish during the scan; the line then stays empty and the entry is skipped
    // below.
    std::getline(statFile, stat);
    // "pid (comm) state ppid ...": the name may hold blanks, the last ')' ends it.
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    // State Z is a process that has ended but has not been reaped, so it no longer counts as a
    // running host.
    if (ppid != parent || stat.substr(open + 1, close - open - 1) != "clipwell" || state == 'Z') continue;
    std::ifstream cmdFile(entry.path() / "cmdline");
    std::vector<std::string> args;
    // The arguments in cmdline are separated by NUL characters.
    for (std::string arg; std::getline(cmdFile, arg, '\0');) args.push_back(arg);
    if (args.empty()) continue;  // caught in the middle of its exec
    HostProcess host{std::stoi(name), {}};
    // The bound i + 1 keeps a --wid at the very end, without a value, from reading past the list.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == "--wid") host.windowId = args[i + 1];
    }
    hosts.push_back(host);
  }
  return hosts;
}

}  // namespace korvela::test
