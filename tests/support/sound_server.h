#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace korvela::test {

// A PulseAudio sound server of the test's own, with one null sink and nothing else:
// no sound card is needed, and what is played to it can be recorded from the sink's
// monitor. It listens at `socket`; clients find it through PULSE_SERVER
// ("unix:" + socket), which Address() gives. Ended with the object.
class SoundServer {
 public:
  explicit SoundServer(std::filesystem::path socket);
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // Whether it took clients within the time.
  bool Ready(uint32_t timeoutMs);
  static std::string Address(const std::filesystem::path& socket) { return "unix:" + socket.string(); }

  // Records what the null sink plays into a 48 kHz 16-bit stereo WAV file until
  // StopRecording; false when the recorder could not start.
  bool StartRecording(const std::filesystem::path& wav);
  void StopRecording();

 private:
  std::filesystem::path socket_;
  std::filesystem::path home_;
  pid_t server_ = -1;
  pid_t recorder_ = -1;
};

}  // namespace korvela::test
