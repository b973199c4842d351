#pragma once

#include <atomic>
#include <filesystem>
#include <thread>

namespace korvela::clipwell {

// Writes what the host plays to a WAV file, at the pace of a real sound device.
// mpv's PCM output writes into a pipe (`Fifo()`); a thread drains it no faster
// than real time into the WAV file, so a full pipe holds playback back the way a
// sound card would, and positions, pauses and switches happen in real time.
class TWavTap {
 public:
  static constexpr int kRate = 48000;
  static constexpr int kChannels = 2;
  static constexpr int kBytesPerFrame = kChannels * 2;  // 16-bit samples

  ~TWavTap() { Stop(); }
  bool Start(const std::filesystem::path& wavFile, const std::filesystem::path& fifo);
  void Stop();
  const std::filesystem::path& Fifo() const { return fifo_; }

 private:
  void Drain();
  void WriteHeader(uint32_t dataBytes);

  std::filesystem::path fifo_;
  int pipeFd_ = -1;
  int wavFd_ = -1;
  uint32_t written_ = 0;
  std::atomic<bool> ending_{false};
  std::thread thread_;
};

}  // namespace korvela::clipwell
