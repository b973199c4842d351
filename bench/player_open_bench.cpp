// "openfile" of a file in the cache to playing (the player's state 1), through the
// real media host: cold (a freshly started host, the file out of the page cache)
// and warm (the same host and handle, file already read once). Goal: warm <= 50 ms.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/main_thread.h"
#include "player/kk_player.h"
#include "player/media_host_process.h"

namespace {

namespace fs = std::filesystem;
using namespace korvela;

// Made once by Files() and shared by both benchmarks. `ok` turns true only when ffmpeg has written
// the clip, so each benchmark checks it before opening anything.
struct Setup {
  fs::path root;
  fs::path clip;
  bool ok = false;
  Setup() {
    char pattern[] = "/tmp/korvela-bench-XXXXXX";
    root = ::mkdtemp(pattern);
    fs::create_directories(root / "runtime");
    // `replace` drops whatever group and other bits the umask left: a runtime directory has to be
    // its owner's alone (0700).
    fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    ::setenv("KORVELA_MEDIA_HEADLESS", "1", 1);
    ::unsetenv("KORVELA_MEDIA_WAV");
    clip = root / "song.kxd";
    // A karaoke-like file: 640x360 picture, vocal and accompaniment tracks, 30 s.
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=640x360:r=25:d=30 "
        "-f lavfi -i sine=f=440:r=48000:d=30 -f lavfi -i sine=f=660:r=48000:d=30 "
        "-map 0 -map 1 -map 2 -c:v mpeg2video -b:v 2M -c:a mp2 -b:a 192k -f mpegts '" +
        clip.string() + "' >/dev/null 2>&1";
    ok = std::system(command.c_str()) == 0;
  }
  ~Setup() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// Built on the first call, so the clip is encoded before any timed loop starts, and removed when
// the process exits.
Setup& Files() {
  static Setup setup;
  return setup;
}

// DONTNEED drops only clean pages, and ffmpeg may have just written the clip, so the data is
// synced to disk first.
void EvictFromPageCache(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// Opens the clip and waits until the player reports playing; false on failure.
bool OpenToPlaying(TKxKKPlayer& player, const fs::path& clip) {
  bool failed = false;
  player.OnOpenFile = [&](bool result) { failed = !result; };
  if (player.OpenFile(clip.string(), true) == 0) return false;
  // A reported failure ends the wait at once instead of using up the 20 s; `!failed` then turns
  // that early end into false.
  return PumpUntil([&] { return failed || player.State() == 1; }, 20000) && !failed;
}

// Waits for state 0 because a state of 1 left from the last song would end the next OpenToPlaying
// at once, with a time near zero.
void Close(TKxKKPlayer& player) {
  player.CloseFile();
  PumpUntil([&] { return player.State() == 0 && !player.IsClosing(); }, 20000);
}

void BM_OpenToPlayingCold(benchmark::State& state) {
  Setup& files = Files();
  if (!files.ok) return state.SkipWithError("ffmpeg could not make the clip");
  for (auto _ : state) {
    state.PauseTiming();
    TMediaHostProcess host;
    if (!host.Start(KORVELA_CLIPWELL_PATH)) return state.SkipWithError("clipwell did not start");
    auto player = std::make_unique<TKxKKPlayer>();
    // Evicted in each round, as the round before has read the file back into memory.
    EvictFromPageCache(files.clip);
    state.ResumeTiming();
    if (!OpenToPlaying(*player, files.clip)) return state.SkipWithError("open failed");
    state.PauseTiming();
    // The player goes while its host still runs, and both go off the clock.
    player.reset();
    host.Stop();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenToPlayingCold)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_OpenToPlayingWarm(benchmark::State& state) {
  Setup& files = Files();
  if (!files.ok) return state.SkipWithError("ffmpeg could not make the clip");
  TMediaHostProcess host;
  if (!host.Start(KORVELA_CLIPWELL_PATH)) return state.SkipWithError("clipwell did not start");
  TKxKKPlayer player;
  // This untimed open reads the file and readies the handle, so the first timed round is already
  // warm.
  if (!OpenToPlaying(player, files.clip)) return state.SkipWithError("open failed");
  Close(player);
  for (auto _ : state) {
    if (!OpenToPlaying(player, files.clip)) return state.SkipWithError("open failed");
    state.PauseTiming();
    Close(player);
    state.ResumeTiming();
  }
}
// Real time, since the work is done in the host process and this thread's CPU time would miss it.
BENCHMARK(BM_OpenToPlayingWarm)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
