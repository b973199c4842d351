/*
 * Runs a private PulseAudio server as a child process and drives it through the tools pactl, parec
 * and paplay. The constructor starts the server without waiting, so Ready has to return true
 * before anything is played or recorded. The server and at most one recorder are held as pids,
 * with -1 for none; a player's pid belongs to the caller until WaitPlayed reaps it.
 */
#include "support/sound_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/tick_count.h"

extern char** environ;

namespace korvela::test {
namespace {

constexpr const char* kSink = "korvela_test";

// Starts `argv` with the environment given (PULSE_SERVER and a home of its own).
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
  // The variables given take the place of the process's own of the same name.
  std::vector<std::string> env = extraEnv;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view line(*e);
    // The '=' stays in the name, so "HOME=" matches "HOME=/x" but not "HOMEPAGE=/x".
    const auto name = line.substr(0, line.find('=') + 1);
    if (std::none_of(extraEnv.begin(), extraEnv.end(), [&](const std::string& x) { return x.starts_with(name); })) {
      env.emplace_back(line);
    }
  }
  // These pointers lead into `args` and `env`, so neither may change before posix_spawnp returns.
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // What the tools print (pactl's server facts) is of no use to a test's output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

void End(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  // 200 polls 10 ms apart give the process about two seconds to exit by itself.
  for (int i = 0; i < 200 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Once the loop has reaped the process this returns -1, not 0, so SIGKILL goes only to one still
  // running.
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  // Clears the caller's field, so a second End does nothing.
  pid = -1;
}

}  // namespace

// A socket at /tmp/a/s gets its home at /tmp/a/pulse-home. HOME and the XDG folders given here
// point there, away from the user's own PulseAudio settings. The idle time of -1 keeps the server
// up between clients.
SoundServer::SoundServer(std::filesystem::path socket, bool sharedMemory) : socket_(std::move(socket)) {
  home_ = socket_.parent_path() / "pulse-home";
  std::filesystem::create_directories(home_);
  server_ =
      Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit=yes",
             sharedMemory ? "--disable-shm=no" : "--disable-shm=yes", "--log-target=stderr", "--log-level=error",
             "--load=module-native-protocol-unix socket=" + socket_.string() + " auth-anonymous=1",
             std::string("--load=module-null-sink sink_name=") + kSink + " rate=48000 channels=2"},
            {"HOME=" + home_.string(), "XDG_RUNTIME_DIR=" + home_.string(), "XDG_CONFIG_HOME=" + home_.string()});
}

// The recorder ends first, while the server it records from still runs.
SoundServer::~SoundServer() {
  StopRecording();
  End(server_);
}

// Exit code 0 from pactl means that the server answered. The time is checked only between probes,
// so a slow probe can overrun it, and a timeout of 0 fails without probing.
bool SoundServer::Ready(uint32_t timeoutMs) {
  const uint32_t start = TickCount();
  while (server_ > 0 && TicksSince(start) < timeoutMs) {
    pid_t probe = Spawn({"pactl", "info"}, {"PULSE_SERVER=" + Address(socket_), "HOME=" + home_.string()});
    int status = 0;
    if (probe > 0 && ::waitpid(probe, &status, 0) == probe && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool SoundServer::StartRecording(const std::filesystem::path& wav) {
  return StartRecording(wav, std::string(kSink) + ".monitor", "front-left,front-right");
}

bool SoundServer::StartRecording(const std::filesystem::path& wav, const std::string& source,
                                 const std::string& channelMap) {
  StopRecording();
  // "front-left,front-right" holds one comma and so gives 2 channels.
  const auto channels = std::count(channelMap.begin(), channelMap.end(), ',') + 1;
  recorder_ = Spawn(
      {"parec", "-d", source, "--file-format=wav", "--format=s16le", "--rate=48000",
       "--channels=" + std::to_string(channels), "--channel-map=" + channelMap, "--latency-msec=10", wav.string()},
      {"PULSE_SERVER=" + Address(socket_), "HOME=" + home_.string()});
  return recorder_ > 0;
}

std::optional<std::string> SoundServer::Pactl(const std::string& args) {
  // `args` goes in unquoted: the shell splits it into words and honours quotes inside it.
  const std::string command =
      "PULSE_SERVER='" + Address(socket_) + "' HOME='" + home_.string() + "' pactl " + args + " 2>/dev/null";
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return std::nullopt;
  std::string text;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, n);
  const int status = ::pclose(out);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

int SoundServer::LoadModule(const std::string& moduleAndArguments) {
  auto out = Pactl("load-module " + moduleAndArguments);
  if (!out) return -1;
  try {
    // stoi reads "23\n" as 23 and throws when the text does not start with a number.
    return std::stoi(*out);
  } catch (const std::exception&) {
    return -1;
  }
}

bool SoundServer::UnloadModule(int index) { return Pactl("unload-module " + std::to_string(index)).has_value(); }

bool SoundServer::Play(const std::filesystem::path& wav, const std::string& sink, const std::string& channelMap) {
  return WaitPlayed(StartPlaying(wav, sink, channelMap));
}

// Returns -1 when the start fails, which WaitPlayed turns into false. Any other pid needs one
// WaitPlayed call, or the exited player stays a zombie.
pid_t SoundServer::StartPlaying(const std::filesystem::path& wav, const std::string& sink,
                                const std::string& channelMap) {
  std::vector<std::string> args = {"paplay", "-d", sink, "--latency-msec=10", "--no-remix"};
  if (!channelMap.empty()) args.push_back("--channel-map=" + channelMap);
  args.push_back(wav.string());
  return Spawn(args, {"PULSE_SERVER=" + Address(socket_), "HOME=" + home_.string()});
}

// Blocks until the player exits, with no time limit.
bool SoundServer::WaitPlayed(pid_t player) {
  int status = 0;
  return player > 0 && ::waitpid(player, &status, 0) == player && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void SoundServer::StopRecording() {
  // SIGTERM lets parec finish the WAV header.
  End(recorder_);
}

}  // namespace korvela::test
