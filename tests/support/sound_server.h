#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace korvela::test {

// A PulseAudio sound server of the test's own, with one null sink and nothing else:
// no sound card is needed, and what is played to it can be recorded from the sink's
// monitor. It listens at `socket`; clients find it through PULSE_SERVER
// ("unix:" + socket), which Address() gives. Ended with the object.
class SoundServer {
 public:
  // `sharedMemory`: audio crosses to clients in shared memory, as on a desktop, rather
  // than copied through the socket.
  explicit SoundServer(std::filesystem::path socket, bool sharedMemory = false);
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // Whether it took clients within the time.
  bool Ready(uint32_t timeoutMs);
  static std::string Address(const std::filesystem::path& socket) { return "unix:" + socket.string(); }

  // Records what the null sink plays into a 48 kHz 16-bit stereo WAV file until
  // StopRecording; false when the recorder could not start. With `source`, records
  // that source instead with `channelMap` (pulse's names, comma-separated).
  bool StartRecording(const std::filesystem::path& wav);
  bool StartRecording(const std::filesystem::path& wav, const std::string& source, const std::string& channelMap);
  void StopRecording();

  // Runs pactl against this server with `args`; its output, or nullopt when it failed.
  std::optional<std::string> Pactl(const std::string& args);
  // Loads a module ("module-null-sink sink_name=x ..."); its index, or -1.
  int LoadModule(const std::string& moduleAndArguments);
  bool UnloadModule(int index);

  // Plays a WAV file into `sink` and returns once it has been played; its channels
  // go to the sink's as `channelMap` names them (pulse's guess when empty), unmixed.
  bool Play(const std::filesystem::path& wav, const std::string& sink, const std::string& channelMap = "");
  // The same without waiting: the player's process, for WaitPlayed.
  pid_t StartPlaying(const std::filesystem::path& wav, const std::string& sink, const std::string& channelMap = "");
  static bool WaitPlayed(pid_t player);

 private:
  std::filesystem::path socket_;
  std::filesystem::path home_;
  pid_t server_ = -1;
  pid_t recorder_ = -1;
};

}  // namespace korvela::test
