/*
 * Times how long a load takes to reach the first audible sample in a growing WAV file. One watcher
 * thread sleeps until the file is written to, then scans the appended samples; the timing thread
 * arms it, starts a load and polls for the result. The mutex covers the read offset, the armed
 * flag and the moment found, while the heard flag is atomic so that it can be polled without the
 * lock. The bare mpv loop depends on the order arm, load, wait, silence, settle: arming before the
 * file is quiet would count the previous song's tail.
 */
#include "first_audio.h"

#include <fcntl.h>
#include <mpv/client.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/folders.h"
#include "platform/main_thread.h"
#include "support/temp_dir.h"
#include "wav_tap.h"

namespace korvela::bench {

namespace fs = std::filesystem;

namespace {
// 0.001 of 32768 is 32.8, rounded up.
constexpr int16_t kAudible = 33;  // -60 dBFS of 16-bit full scale
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // An even count averages the middle two, so 1, 3, 5, 9 gives 4; an empty list gives -1.
  return v.empty() ? -1 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void PrintTimes(const char* what, const std::vector<double>& ms) {
  if (ms.empty()) {
    std::printf("%s: no run succeeded\n", what);
    return;
  }
  std::printf("%s: median %.1f ms (min %.1f, max %.1f, n=%zu)\n", what, Median(ms),
              *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()), ms.size());
}

FirstAudio::FirstAudio(const fs::path& wav)
    : fileFd_(::open(wav.c_str(), O_RDONLY | O_CLOEXEC)), notifyFd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
  ::inotify_add_watch(notifyFd_, wav.c_str(), IN_MODIFY);
  // Started last, when both descriptors and the watch that the thread uses are in place.
  thread_ = std::thread([this] { Watch(); });
}

FirstAudio::~FirstAudio() {
  ending_ = true;
  // The thread must be gone before its descriptors are closed. Its poll wakes at least every 50
  // ms, so an idle watcher ends quickly.
  thread_.join();
  ::close(notifyFd_);
  ::close(fileFd_);
}

void FirstAudio::Arm() {
  std::lock_guard lock(mutex_);
  // Skips the 44-byte header and rounds down to a 4-byte stereo frame: a size of 1003 gives 1000,
  // an empty file gives 44. Later reads stay frame-aligned from here.
  offset_ = std::max<off_t>(44, ::lseek(fileFd_, 0, SEEK_END) / 4 * 4);
  heard_ = false;
  armed_ = true;
}

Clock::time_point FirstAudio::HeardAt() {
  std::lock_guard lock(mutex_);
  return heardAt_;
}

void FirstAudio::Watch() {
  char events[4096];
  while (!ending_) {
    pollfd p{notifyFd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    // Emptied before the scan, so a write that lands during the scan raises a new event and is not
    // missed.
    while (::read(notifyFd_, events, sizeof events) > 0) {}
    Scan();
  }
}

void FirstAudio::Scan() {
  std::lock_guard lock(mutex_);
  // Taken before reading, so the scan's own time is not added to the result.
  const auto now = Clock::now();
  int16_t samples[2048];
  ssize_t n = 0;
  while (armed_ && !heard_ && (n = ::pread(fileFd_, samples, sizeof samples, offset_)) >= 4) {
    // 10 bytes read give 2 frames, or 4 samples; the offset moves by 8 and the odd 2 bytes are
    // read again next time.
    const size_t count = static_cast<size_t>(n) / 4 * 2;  // whole stereo frames only
    offset_ += static_cast<off_t>(count * 2);
    heard_ = std::any_of(samples, samples + count, [](int16_t s) { return s >= kAudible || s <= -kAudible; });
    // A caller that already sees the flag still gets this value, because HeardAt waits for the
    // mutex held here.
    if (heard_) heardAt_ = now;
  }
}

void WaitQuiet(const fs::path& wav) {
  std::error_code ec;
  uintmax_t last = fs::file_size(wav, ec);
  // Any change in size restarts the count of three. A file whose size can't be read gives the same
  // error value each time and so passes as quiet.
  for (int still = 0; still < 3;) {
    PumpFor(100);
    const uintmax_t now = fs::file_size(wav, ec);
    still = now == last ? still + 1 : 0;
    last = now;
  }
}

std::vector<double> BareLoads(const fs::path& file, int runs, TBareBefore before) {
  test::TempDir dir;
  const fs::path wav = dir / "bare.wav";
  const fs::path fifo = RuntimeFolder() / "bench-bare.pcm";
  clipwell::TWavTap tap;
  if (!tap.Start(wav, fifo)) return {};
  FirstAudio audio(wav);
  mpv_handle* mpv = mpv_create();
  for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{{"idle", "yes"},
                                                                                    {"vo", "null"},
                                                                                    {"ao", "pcm"},
                                                                                    {"ao-pcm-file", fifo.c_str()},
                                                                                    {"ao-pcm-waveheader", "no"},
                                                                                    {"audio-format", "s16"},
                                                                                    {"audio-samplerate", "48000"},
                                                                                    {"audio-channels", "stereo"},
                                                                                    {"volume", "50"}})
    mpv_set_option_string(mpv, name, value);
  mpv_initialize(mpv);
  auto waitFor = [&](mpv_event_id wanted) {
    // A time-out arrives as an event of its own and just loops; other events are dropped.
    while (mpv_wait_event(mpv, 10)->event_id != wanted) {}
  };
  std::vector<double> times;
  for (int run = -1; run < runs; ++run) {  // run -1 warms the handle and the file
    audio.Arm();
    const auto start = Clock::now();
    const char* load[] = {"loadfile", file.c_str(), "replace", nullptr};
    mpv_command(mpv, load);
    int playing = 0;  // after the load: a paused file let go first would be heard
    mpv_set_property(mpv, "pause", MPV_FORMAT_FLAG, &playing);
    while (!audio.Heard() && Ms(Clock::now() - start) < 30000) mpv_wait_event(mpv, 0.005);
    // A load still silent after 30 s leaves no entry, so the result can hold fewer than `runs`
    // times.
    if (audio.Heard() && run >= 0) times.push_back(Ms(audio.HeardAt() - start));
    if (before == TBareBefore::Paused) {
      int paused = 1;
      mpv_set_property(mpv, "pause", MPV_FORMAT_FLAG, &paused);
    } else {
      const char* stop[] = {"stop", nullptr};
      mpv_command(mpv, stop);
      waitFor(MPV_EVENT_IDLE);
    }
    WaitQuiet(wav);
  }
  mpv_terminate_destroy(mpv);
  return times;
}

}  // namespace korvela::bench
