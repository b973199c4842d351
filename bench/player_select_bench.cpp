// A song selected in the queue until its first audio is heard, through the real
// networked player, its media host (clipwell, headless) and the reference song
// service on loopback; and the media host's memory after a run of songs.
//
//   bench_player_select [cached|uncached|prefetched|memory|all]
//
// cached:   a song already in a cache folder, the host running and the file read
//           before (warm), against a bare libmpv handle loading the same file in
//           the same run. Goals: <= 100 ms, and <= 3x the bare load.
// uncached: a song the player fetches from the service. Goal: <= 1 s.
// prefetched: Next to a song that was fetched ahead (as a download order) while the
//           song before it played: goal as for a cached song, and set beside the
//           cached figure of the same run. Run on its own (not in "all"): only then
//           do songs get fetched ahead, which would disturb the other figures.
// memory:   clipwell's resident size after 50 songs in a row, each opened and
//           played for a moment (also after the 1st and the 10th). Goal: <= 150 MB.
//
// The song is a real-sized one (4 minutes, about 130 MB). Every selection is made
// with nothing playing: the song before is stopped, and the queue's order timer
// with it, so the queue does not move on by itself.
//
// "First audio" is one moment on both sides: the first audible sample (above
// -60 dBFS) written to a WAV file by clipwell's PCM tap, which takes the decoded
// sound from mpv at the pace of a sound card. The bare handle plays into the same
// tap, at the same volume, and the same watcher times both.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "first_audio.h"
#include "cache/down_data.h"
#include "platform/cookie_store.h"
#include "platform/folders.h"
#include "platform/main_thread.h"
#include "player/cache_folders.h"
#include "player/inet_player.h"
#include "player/media_host_process.h"
#include "service/service_test_support.h"
#include "service/telnet_data.h"
#include "state/app_setting.h"
#include "state/main_data.h"

namespace {

namespace fs = std::filesystem;
using namespace korvela;
using bench::Clock;
using bench::FirstAudio;
using bench::Median;
using bench::Ms;
using bench::PrintTimes;
using bench::WaitQuiet;

constexpr int kRuns = 15;  // timed selections per kind
constexpr int kMemorySongs = 50;
constexpr int kPrefetchRuns = 5;  // each fetches a whole song ahead first

// A karaoke song as they come: 4 minutes of 720x576 MPEG-2 video at a steady
// 4 Mbit/s with a vocal and an accompaniment track (about 130 MB).
bool MakeSong(const fs::path& file) {
  const std::string command =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=720x576:r=25:d=240 "
      "-f lavfi -i sine=f=440:r=48000:d=240 -f lavfi -i sine=f=660:r=48000:d=240 -map 0 -map 1 -map 2 "
      "-c:v mpeg2video -b:v 4M -minrate 4M -maxrate 4M -bufsize 1835k -c:a mp2 -b:a 192k -f mpegts '" +
      file.string() + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// The player with everything real around it, as the program makes it: the
// service connection prepared against the reference service, the media host
// running headless with its WAV tap, the queue in a play database.
class Rig {
 public:
  Rig() {
    ::setenv("KORVELA_MEDIA_HEADLESS", "1", 1);
    ::setenv("KORVELA_MEDIA_WAV", wav_.c_str(), 1);
    fs::create_directories(drive_ / kCacheFolderName);
    fs::create_directories(service_.Root() / "songs");
  }
  ~Rig() {
    audio_.reset();
    player_.reset();
    downloads_.reset();
    telnet_.reset();
  }

  // Songs: every number is the same file, served by the service, or put whole
  // into the cache folder. Then the host, the connection and the player.
  // With `fetchAhead`, the next songs are fetched while one plays, as in the program;
  // without, nothing but the timed selections uses the disk and the link.
  bool Start(const std::vector<std::string>& served, const std::vector<std::string>& cached, bool fetchAhead) {
    if (!MakeSong(master_)) return false;
    std::string index = "[FileSize]\n";
    for (const auto& n : served) fs::create_hard_link(master_, service_.Root() / "songs" / (n + ".mp4"));
    for (const auto& n : cached) {
      fs::create_hard_link(master_, drive_ / kCacheFolderName / (n + ".kxd"));
      index += n + ".kxd=" + std::to_string(fs::file_size(master_)) + "\n";
    }
    test::WriteFile(drive_ / kCacheFolderName / "cache.dat", index);
    if (!host_.Start(KORVELA_CLIPWELL_PATH)) return false;
    audio_ = std::make_unique<FirstAudio>(wav_);

    TTelnetParts parts;
    parts.linkBook = test::LinkBookFor(service_.TelnetUrl(), service_.DetectUrl());
    parts.network = std::make_shared<test::FakeNetwork>();
    parts.cookies = &cookies_;
    telnet_ = std::make_unique<TTelnetDataDM>(std::move(parts));
    telnet_->Start();
    if (!PumpUntil([&] { return telnet_->Prepare() == TPrepareState::psPrepared && telnet_->IsOk(); }, 30000))
      return false;
    telnet_->Stop();  // no status reports in between
    TKxUser user;
    user.UserId = 12;
    data_.SetMyInfo(user);

    TLumAppSetting("bench-player").SetAsBoolean("StartOnRun", false);  // the bench selects
    TPlayerParts playerParts;
    const std::string root = drive_.string() + "/";
    playerParts.drives = {[root] { return std::vector<std::string>{root}; },
                          [](const std::string&) { return 1ull << 32; }, [](const std::string&) { return true; }};
    if (fetchAhead) downloads_ = std::make_unique<TDownDataDM>();
    player_ = std::make_unique<TInetPlayer>((dir_ / "ikx.dat").string(), "bench-player", *telnet_, playerParts);
    nlohmann::json orders = nlohmann::json::array();
    for (const auto* list : {&served, &cached})
      for (const auto& n : *list)
        orders.push_back({{"Source", "bench"}, {"Song", {{"SongNumber", n}, {"SongName", "Song " + n}}}});
    return player_->OrdersAdd(orders.dump());
  }

  // Selects the song's order; milliseconds until its first audio, -1 when none came.
  double Select(const std::string& number) {
    int32_t id = -1;
    for (TKxPlayOrder* o : player_->PlayOrders().Items())
      if (o->SongNumber() == number) id = o->OrderId;
    audio_->Arm();
    const auto start = Clock::now();
    player_->PlayAOrder(id);
    if (!PumpUntil([&] { return audio_->Heard(); }, 30000)) return -1;
    const double ms = Ms(audio_->HeardAt() - start);
    PumpUntil([&] { return player_->State() == 1; }, 30000);
    return ms;
  }
  // Stops the playing song and waits until the host has fallen silent. The
  // order timer goes off too, or the queue would move on to the next song by itself.
  void Stop() {
    player_->Finalize();
    PumpUntil([&] { return player_->State() == 0 && !player_->IsClosing() && !player_->IsOpening(); }, 30000);
    WaitQuiet(wav_);
  }
  // Puts the order of `next` right after the order of `before` in the queue.
  void Follow(const std::string& before, const std::string& next) {
    const auto& items = player_->PlayOrders().Items();
    int32_t id = -1, at = -1;
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i]->SongNumber() == next) id = items[i]->OrderId;
      if (items[i]->SongNumber() == before) at = static_cast<int32_t>(i);
    }
    player_->OrdersJump(id, at + 1);
  }
  // Whether the song's download order has finished within the time.
  bool Fetched(const std::string& number, uint32_t ms) {
    return PumpUntil(
        [&] {
          for (size_t i = 0; i < downloads_->Histories().Count(); ++i)
            if (downloads_->Histories()[i].TaskNumber() == number) return true;
          return false;
        },
        ms);
  }
  // Next from the playing song; milliseconds until the next one's first audio.
  double Next() {
    audio_->Arm();
    const auto start = Clock::now();
    player_->PlayNext();
    if (!PumpUntil([&] { return audio_->Heard(); }, 30000)) return -1;
    const double ms = Ms(audio_->HeardAt() - start);
    PumpUntil([&] { return player_->State() == 1; }, 30000);
    return ms;
  }
  pid_t HostPid() const { return host_.Pid(); }
  const fs::path& Master() const { return master_; }

 private:
  test::TempDir dir_;
  fs::path wav_ = dir_ / "heard.wav";
  fs::path drive_ = dir_ / "disk";
  test::ProtocolService service_;
  fs::path master_ = service_.Root() / "master.mpg";
  TMainDataDM data_;
  TCookieStore cookies_{dir_ / "cookies"};
  TMediaHostProcess host_;
  std::unique_ptr<FirstAudio> audio_;
  std::unique_ptr<TTelnetDataDM> telnet_;
  std::unique_ptr<TDownDataDM> downloads_;
  std::unique_ptr<TInetPlayer> player_;
};

std::vector<std::string> Numbers(int first, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(std::to_string(first + i));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "all";
  test::IsolateUserFolders();
  bench::TempRootCleaner cleaner;
  const auto uncached = Numbers(400001, kRuns + 1);
  const auto ahead = Numbers(600001, kPrefetchRuns);
  const auto cached = Numbers(500001, kMemorySongs);
  Rig rig;
  std::vector<std::string> served = uncached;
  served.insert(served.end(), ahead.begin(), ahead.end());
  if (!rig.Start(served, cached, mode == "prefetched")) {
    std::printf("the song, the media host or the service connection did not get ready\n");
    return 1;
  }

  if (mode == "cached" || mode == "all") {
    std::vector<double> times;
    for (int run = -2; run < kRuns; ++run) {  // two warm-up selections: host, handle and file are warm after
      const double ms = rig.Select(cached[static_cast<size_t>(run + 2) % 2]);
      if (ms >= 0 && run >= 0) times.push_back(ms);
      rig.Stop();
    }
    const std::vector<double> bare = bench::BareLoads(rig.Master(), kRuns, bench::TBareBefore::Idle);
    PrintTimes("select -> first audio, cached song, warm host (goal <= 100 ms)", times);
    PrintTimes("bare libmpv loadfile -> first audio, same file, warm handle", bare);
    std::printf("ratio player / bare: %.2fx (goal <= 3x)\n", Median(times) / Median(bare));
  }

  if (mode == "uncached" || mode == "all") {
    std::vector<double> times;
    for (size_t i = 0; i < uncached.size(); ++i) {  // the first song warms the connection and the host
      const double ms = rig.Select(uncached[i]);
      if (ms >= 0 && i > 0) times.push_back(ms);
      rig.Stop();
    }
    PrintTimes("select -> first audio, uncached song from the service on loopback (goal <= 1000 ms)", times);
  }

  if (mode == "prefetched") {
    // A cached song plays; the song after it is fetched ahead meanwhile; Next.
    std::vector<double> times, cachedTimes;
    for (int run = 0; run < kPrefetchRuns; ++run) {
      const std::string& playing = cached[static_cast<size_t>(run) % 2];
      rig.Follow(playing, ahead[static_cast<size_t>(run)]);
      const double before = rig.Select(playing);
      if (before >= 0 && run > 0) cachedTimes.push_back(before);
      if (!rig.Fetched(ahead[static_cast<size_t>(run)], 180000)) {
        std::printf("song %s was not fetched ahead\n", ahead[static_cast<size_t>(run)].c_str());
        rig.Stop();
        continue;
      }
      const double ms = rig.Next();
      if (ms >= 0) times.push_back(ms);
      rig.Stop();
    }
    PrintTimes("next -> first audio, song fetched ahead (goal as cached, <= 100 ms)", times);
    PrintTimes("select -> first audio, cached song, same run", cachedTimes);
    std::printf("ratio fetched ahead / cached: %.2fx\n", Median(times) / Median(cachedTimes));
  }

  if (mode == "memory" || mode == "all") {
    // Each song plays for a second before it is stopped and the next selected;
    // the songs measured play 5 s first, so the read-ahead of the file has
    // settled. The 10th shows whether the size still grows from song to song.
    std::string figures;
    for (int song = 1; song <= kMemorySongs; ++song) {
      if (rig.Select(cached[static_cast<size_t>(song - 1)]) < 0) std::printf("song %d was not heard\n", song);
      const bool measured = song == 1 || song == 10 || song == kMemorySongs;
      PumpFor(measured ? 5000 : 1000);
      if (measured) {
        const bench::TreeMemory m = bench::MemoryOfTree(rig.HostPid());
        char line[96];
        std::snprintf(line, sizeof line, "%safter %d: %.1f MiB (Pss %.1f)", figures.empty() ? "" : "; ", song, m.rssMiB,
                      m.pssMiB);
        figures += line;
      }
      if (song < kMemorySongs) rig.Stop();
    }
    std::printf("clipwell resident %s (goal after %d <= 150 MB = %.1f MiB)\n", figures.c_str(), kMemorySongs,
                150e6 / 1048576.0);
  }
  return 0;
}
