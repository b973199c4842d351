/*
 * Records PCM from a named pipe into a WAV file at playing speed. Start sets up both files and an
 * empty header before it launches the thread; from then on that thread alone advances written_ and
 * rewrites the header. For each chunk it reads, it stores the bytes, updates the header sizes and
 * sleeps until the chunk's playing time has passed. Stop has to join the thread before it closes
 * the descriptors the thread uses.
 */
#include "wav_tap.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "platform/debug_log.h"

namespace korvela::clipwell {
namespace {

void Put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

}  // namespace

bool TWavTap::Start(const std::filesystem::path& wavFile, const std::filesystem::path& fifo) {
  fifo_ = fifo;
  ::unlink(fifo.c_str());
  if (::mkfifo(fifo.c_str(), 0600) != 0) return false;
  // Open for reading and writing: never blocks, and never reads an end of file
  // when the player's output closes between songs.
  pipeFd_ = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  wavFd_ = ::open(wavFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A descriptor that did open stays in its member, so Stop closes it after a failed start too.
  if (pipeFd_ < 0 || wavFd_ < 0) {
    DebugLog("Error.clipwell: cannot open the WAV output " + wavFile.string());
    return false;
  }
  // A small pipe keeps what mpv reports as played close to what was written.
  ::fcntl(pipeFd_, F_SETPIPE_SZ, 4096);
  WriteHeader(0);
  thread_ = std::thread([this] { Drain(); });
  return true;
}

void TWavTap::Stop() {
  // Set before the join, or Drain would never leave its loop. A second call finds no thread to
  // join and both descriptors at -1.
  ending_ = true;
  if (thread_.joinable()) thread_.join();
  if (pipeFd_ >= 0) ::close(pipeFd_);
  if (wavFd_ >= 0) ::close(wavFd_);
  pipeFd_ = wavFd_ = -1;
  if (!fifo_.empty()) ::unlink(fifo_.c_str());
}

void TWavTap::WriteHeader(uint32_t dataBytes) {
  unsigned char h[44];
  std::memcpy(h, "RIFF", 4);
  // RIFF counts the bytes after its first 8: the 44-byte header less 8, plus the data.
  Put32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, kChannels);
  Put32(h + 24, kRate);
  Put32(h + 28, kRate * kBytesPerFrame);
  Put16(h + 32, kBytesPerFrame);
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, dataBytes);
  [[maybe_unused]] ssize_t n = ::pwrite(wavFd_, h, sizeof h, 0);
}

void TWavTap::Drain() {
  using Clock = std::chrono::steady_clock;
  constexpr double kBytesPerSecond = kRate * kBytesPerFrame;
  Clock::time_point origin = Clock::now();
  double bytesSinceOrigin = 0;
  char buffer[4096];
  while (!ending_) {
    pollfd p{pipeFd_, POLLIN, 0};
    // The 100 ms limit lets a silent pipe still notice ending_.
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(pipeFd_, buffer, sizeof buffer);
    if (n <= 0) continue;
    const auto now = Clock::now();
    // After a pause (nothing came for a while) the clock starts again from now.
    const double due = std::chrono::duration<double>(now - origin).count() * kBytesPerSecond;
    // More than 0.1 s behind, 19200 bytes at 192000 a second, counts as a pause; without the
    // restart, the audio after it would rush through unpaced to catch up.
    if (due - bytesSinceOrigin > 0.1 * kBytesPerSecond) {
      origin = now;
      bytesSinceOrigin = 0;
    }
    // written_ moves only after a complete write, so the next chunk reuses the offset of a short
    // one. Updating the header each time keeps the file playable at any moment.
    if (::pwrite(wavFd_, buffer, static_cast<size_t>(n), 44 + written_) == n) {
      written_ += static_cast<uint32_t>(n);
      WriteHeader(written_);
    }
    bytesSinceOrigin += static_cast<double>(n);
    const auto target = origin + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(bytesSinceOrigin / kBytesPerSecond));
    // Targets are counted from origin, not from the last wake-up, so late wake-ups do not add up.
    // A full 4096-byte chunk lasts about 21.3 ms.
    std::this_thread::sleep_until(target);
  }
}

}  // namespace korvela::clipwell
