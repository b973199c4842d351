#pragma once

// The moment a song is first heard, as the media host's WAV tap writes it, and a
// bare libmpv handle timed the same way: the shared ground of the benches that
// time a selection (or a press of Play) to first audio.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace korvela::bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double Median(std::vector<double> v);
// "what: median .. ms (min .., max .., n=..)", or that no run succeeded.
void PrintTimes(const char* what, const std::vector<double>& ms);

// The moment the first audible sample (above -60 dBFS) is appended to a growing
// WAV file. A thread wakes at every write to the file (inotify) and reads what
// came after the mark.
class FirstAudio {
 public:
  explicit FirstAudio(const std::filesystem::path& wav);
  ~FirstAudio();
  FirstAudio(const FirstAudio&) = delete;
  FirstAudio& operator=(const FirstAudio&) = delete;

  // From now on: samples appended after the file's present end count.
  void Arm();
  bool Heard() const { return heard_; }
  Clock::time_point HeardAt();

 private:
  void Watch();
  void Scan();

  int fileFd_;
  int notifyFd_;
  std::mutex mutex_;
  off_t offset_ = 44;
  bool armed_ = false;
  std::atomic<bool> heard_{false};
  Clock::time_point heardAt_;
  std::atomic<bool> ending_{false};
  std::thread thread_;
};

// Waits until nothing has been written to the file for 300 ms (the main loop runs meanwhile).
void WaitQuiet(const std::filesystem::path& wav);

// What the bare handle has before each timed load: nothing (the file before was
// stopped), or the file before paused (it is replaced, as a song paused in the
// program is by the next one).
enum class TBareBefore { Idle, Paused };

// The file through libmpv alone: one handle, made and warmed before timing, with
// only what the tap needs (raw 48 kHz stereo PCM into its pipe), no picture
// output, and the volume the player starts with; "loadfile" until first audio,
// `runs` times after one warm-up load.
std::vector<double> BareLoads(const std::filesystem::path& file, int runs, TBareBefore before);

}  // namespace korvela::bench
