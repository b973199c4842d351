// A queued song played from the page until its first sound, in the real program as
// the README starts it: its page on an own X display, its media host playing into
// a WAV tap, the reference service on loopback serving the demo's songs.
//
//   bench_play_sound
//
// The user's hand is the X server's: a double click on a song in the queue view
// plays it, the player bar's Play pauses, its Next goes on. The clock starts as
// the button is let go (the page acts on the release: the second one of a double
// click) and stops at the first audible sample (above -60 dBFS) in the media
// host's WAV output. Before each press, what played before is paused and the
// output has fallen silent.
//
// cached:     a song whose file is whole in the cache, against a bare libmpv
//             handle loading the same file in place of a paused one, as the
//             program does, in the same run (same tap, same watcher).
//             Goals: <= 100 ms, and <= 3x the bare load.
// uncached:   a song never fetched, from the service on loopback. Goal: <= 1 s.
// fetched ahead: Next to a song the program fetched while the one before it
//             played. Goal as for a cached song.
//
// The queue is laid out so that fetching ahead (the next two songs of the one
// playing) never reaches a song before it is timed as uncached: those are played
// last to first.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "demo_root.h"
#include "first_audio.h"
#include "own_display.h"
#include "page_run.h"
#include "platform/main_thread.h"
#include "player/cache_folders.h"
#include "state/app_setting.h"
#include "state/drives.h"
#include "support/x11_fake_input.h"

namespace {

namespace fs = std::filesystem;
using namespace korvela;
using bench::Clock;
using bench::Ms;
using Json = nlohmann::json;

constexpr uint32_t kStartMs = 180000;
constexpr uint32_t kHeardMs = 30000;
constexpr int kCachedRuns = 10;
constexpr int kUncachedRuns = 5;
constexpr int kAheadRuns = 6;

// The size of the song's file as the service serves it.
uintmax_t ServedSize(const fs::path& root, const std::string& number) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root / "songs", ec))
    if (entry.path().filename().string().starts_with(number + "-")) return entry.file_size(ec);
  return 0;
}

// The song's cache file once it is whole: in a cache folder of one of the drives
// the program caches on, written since `since`, of the served file's size (the
// demo's songs differ in size).
std::optional<fs::path> WholeInCache(uintmax_t size, fs::file_time_type since) {
  std::error_code ec;
  for (const std::string& drive : GetFixedDrives())
    for (const auto& entry : fs::directory_iterator(fs::path(drive) / kCacheFolderName, ec))
      if (entry.path().extension() == ".kxd" && entry.file_size(ec) == size && entry.last_write_time(ec) >= since)
        return entry.path();
  return std::nullopt;
}

class Bench {
 public:
  explicit Bench(std::vector<test::DemoSong> queue) : queue_(std::move(queue)), install_(KORVELA_DEMO_ROOT) {
    TLumAppSetting settings("korvela");
    settings.SetAsInteger("Scene", 1);  // home: played songs stay in the queue
    settings.SetAsBoolean("StartOnRun", false);
    test::StoreOrders(install_.folder.path(), queue_);
    ::setenv("KORVELA_MEDIA_WAV", wav_.c_str(), 1);
  }

  bool Start() {
    run_.emplace(install_.folder.path(), install_.logs.path(), "bench-play-sound");
    if (!run_->Ready(kStartMs) || !run_->ShowView("queue", 30000)) return Fail("the page did not come up");
    // The rows' places, told once the queue view shows.
    const auto queue = run_->trace().Wait("queue", 30000, [](const Json& q) {
      return !q.at("orders").empty() && test::IsRect(q.at("orders")[0].at("rect"));
    });
    if (!queue) return Fail("the queue view did not show its rows");
    rows_ = queue->at("orders");
    // The media host makes its output file when it starts.
    if (!PumpUntil([&] { return fs::exists(wav_); }, 30000)) return Fail("no media host output");
    audio_.emplace(wav_);
    return true;
  }

  // Double click on the song's row; ms to its first sound, -1 when none came.
  double Play(size_t index) {
    if (index >= rows_.size() || !test::IsRect(rows_[index].at("rect")))
      return Missed("no row " + std::to_string(index) + " to press");
    const Json rect = rows_[index].at("rect");
    const auto [x, y] = run_->frame().At(rect, 0.3, 0.5);  // on the title, away from the row's buttons
    return Timed(queue_[index], [&] { return test::FakeDoubleClick(x, y); });
  }

  // Next on the player bar; ms to the next song's first sound.
  double Next(size_t index) {
    return Timed(queue_[index], [&] {
      // Next acts when the button is let go: once the click has returned.
      run_->Click("next");
      return Clock::now();
    });
  }

  // Pauses the song that plays and waits until the output is silent.
  void Pause() {
    run_->trace().Mark();
    run_->Click("play");
    run_->trace().Wait("player", 10000, [](const Json& p) { return p.at("state") != 1; });
    bench::WaitQuiet(wav_);
  }

  // Waits until the song's file is whole in the cache.
  std::optional<fs::path> Cached(size_t index, uint32_t timeoutMs = 60000) {
    const uintmax_t size = ServedSize(KORVELA_DEMO_ROOT, queue_[index].number);
    std::optional<fs::path> file;
    PumpUntil([&] { return (file = WholeInCache(size, since_)).has_value(); }, timeoutMs);
    if (!file) Fail("song " + queue_[index].number + " was not cached");
    return file;
  }

 private:
  template <typename Press>
  double Timed(const test::DemoSong& song, Press press) {
    run_->trace().Mark();
    audio_->Arm();
    const auto start = press();
    if (!PumpUntil([&] { return audio_->Heard(); }, kHeardMs)) return Missed("song " + song.number + " not heard");
    const double ms = Ms(audio_->HeardAt() - start);
    // The page must show the song it was asked for: the sound heard is its.
    if (!run_->trace().Wait("player", kHeardMs,
                            [&](const Json& p) { return p.at("state") == 1 && p.at("title") == song.name; }))
      return Missed("the page does not show song " + song.number + " playing");
    return ms;
  }

  bool Fail(const std::string& what) {
    std::printf("%s\n%s\n", what.c_str(), run_ ? run_->Story().c_str() : "");
    return false;
  }
  double Missed(const std::string& what) { return Fail(what) ? 0 : -1; }

  std::vector<test::DemoSong> queue_;
  test::Installation install_;
  fs::path wav_ = install_.logs / "heard.wav";
  std::optional<test::PageRun> run_;
  Json rows_;  // the queue view's rows as it showed them
  // Cache files of earlier runs may lie on the same drives.
  fs::file_time_type since_ = fs::file_time_type::clock::now();
  std::optional<bench::FirstAudio> audio_;
};

void Run() {
  const test::Demo demo = test::ReadDemo(KORVELA_DEMO_ROOT);
  // 0, 1: the cached pair; 2..6: uncached; 7: the first song played (warms the
  // program, the host and the connection); 8..: fetched ahead, each by the one before.
  const size_t cachedFrom = 0, uncachedFrom = 2, warm = uncachedFrom + kUncachedRuns, aheadFrom = warm + 1;
  const size_t count = aheadFrom + kAheadRuns;
  if (demo.songs.size() < count) {
    std::printf("the demo has %zu songs, %zu are needed\n", demo.songs.size(), count);
    return;
  }
  // Songs in a row sing far apart (the demo's voices rise from song to song), so
  // that which one is heard can be told from the first tenth of a second.
  std::vector<test::DemoSong> queue;
  for (size_t i = 0; i < count; ++i) queue.push_back(demo.songs[i % 2 == 0 ? i / 2 : demo.songs.size() - 1 - i / 2]);
  Bench bench(queue);
  if (!bench.Start()) return;

  // Warm-up, then Next along the songs fetched ahead.
  if (bench.Play(warm) < 0) return;
  std::vector<double> ahead, uncached, cached;
  for (size_t i = aheadFrom; i < count; ++i) {
    if (!bench.Cached(i)) return;
    bench.Pause();
    const double ms = bench.Next(i);
    if (ms >= 0) ahead.push_back(ms);
  }
  bench.Pause();

  // Uncached, last to first: what the song playing fetches ahead was timed before.
  for (size_t i = warm; i-- > uncachedFrom;) {
    const double ms = bench.Play(i);
    if (ms >= 0) uncached.push_back(ms);
    bench.Pause();
  }

  // The cached pair, each whole in the cache before the timed plays.
  if (bench.Play(cachedFrom) < 0) return;
  const auto file = bench.Cached(cachedFrom);
  if (!file || !bench.Cached(cachedFrom + 1)) return;
  bench.Pause();
  for (int run = -1; run < kCachedRuns; ++run) {  // run -1: the first open of the second song
    const double ms = bench.Play(cachedFrom + ((run + 1) % 2 == 0 ? 1 : 0));
    if (ms >= 0 && run >= 0) cached.push_back(ms);
    bench.Pause();
  }
  const std::vector<double> bare = bench::BareLoads(*file, kCachedRuns, bench::TBareBefore::Paused);

  bench::PrintTimes("page play -> first audio, cached song (goal <= 100 ms)", cached);
  bench::PrintTimes("bare libmpv loadfile -> first audio, same file, warm handle", bare);
  std::printf("ratio program / bare: %.2fx (goal <= 3x)\n", bench::Median(cached) / bench::Median(bare));
  bench::PrintTimes("page play -> first audio, uncached song from the service on loopback (goal <= 1000 ms)", uncached);
  bench::PrintTimes("page next -> first audio, song fetched ahead (goal as cached, <= 100 ms)", ahead);
  std::printf("ratio fetched ahead / cached: %.2fx\n", bench::Median(ahead) / bench::Median(cached));
}

}  // namespace

int main() { return bench::RunOnOwnDisplay(Run); }
