#include "support/two_monitor_display.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "support/x_server_start.h"

extern char** environ;

namespace korvela::test {
namespace fs = std::filesystem;
namespace {

// No input devices of the machine, no VT switching: the server is for this test only.
constexpr const char* kConfig = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
  Option "AutoBindGPU" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 131072
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1920x1080" "1280x720" "1024x768"
  EndSubSection
EndSection
)";

}  // namespace

TwoMonitorDisplay::TwoMonitorDisplay() {
  std::string pattern = (fs::temp_directory_path() / "korvela-xorg-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  fs::create_directories(folder_ / "conf.d");
  std::ofstream(folder_ / "xorg.conf") << kConfig;
  const std::string config = (folder_ / "xorg.conf").string(), configDir = (folder_ / "conf.d").string(),
                    log = (folder_ / "Xorg.log").string();

  const StartedXServer server = StartXServer("Xorg",
                                             {"-config", config, "-configdir", configDir, "-logfile", log, "-nolisten",
                                              "tcp", "-noreset", "-novtswitch", "-sharevts", "-keeptty"},
                                             true);  // its own output stays out of the test's
  if (server.display < 0)
    throw std::runtime_error(
        "Xorg did not start (are xserver-xorg-core and xserver-xorg-video-dummy installed?); log: " + log);
  pid_ = server.pid;
  number_ = server.display;
}

TwoMonitorDisplay::~TwoMonitorDisplay() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

void TwoMonitorDisplay::UseAsDefault() const {
  ::setenv("DISPLAY", name().c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("GDK_BACKEND", "x11", 1);
}

bool TwoMonitorDisplay::Xrandr(const std::vector<std::string>& args) const {
  std::vector<std::string> all = {"xrandr", "-display", name()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Its report stays out of the test's output; its complaints do not.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "xrandr", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool TwoMonitorDisplay::ConnectSecond(const std::string& mode) const {
  // The output learns the mode first (adding it twice is refused, which is fine).
  Xrandr({"--addmode", "DUMMY1", mode});
  // The dummy driver marks the output connected at its first mode set but tells
  // clients only at the next probe of the outputs (the plain query), as a real
  // driver does once it has seen the plug.
  return Xrandr({"--output", "DUMMY1", "--mode", mode, "--right-of", "DUMMY0"}) && Xrandr({"--query"});
}

bool TwoMonitorDisplay::SwitchOffSecond() const { return Xrandr({"--output", "DUMMY1", "--off"}); }

bool TwoMonitorDisplay::Reset() const {
  return Xrandr(
      {"--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0", "--primary", "--output", "DUMMY1", "--off"});
}

}  // namespace korvela::test
