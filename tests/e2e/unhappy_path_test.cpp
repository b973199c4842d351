// The program off the happy path, as a user meets it: a song service that does not
// answer while the program starts, and a media host that dies in the middle of a
// song. What plays is heard in the media host's WAV output and read from the page's
// trace lines; what the queue keeps, from the play database.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "demo_root.h"
#include "page_run.h"
#include "platform/main_thread.h"
#include "platform/tick_count.h"
#include "player/wav_probe.h"
#include "queue/play_database.h"
#include "state/app_setting.h"
#include "support/sound_server.h"
#include "support/web_harness.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr uint32_t kStartMs = 180000;  // a loaded machine: start-up, the connection, the first data
constexpr uint32_t kPlayMs = 120000;   // from the service's return to a song's sound
constexpr uint32_t kRefusedMs = 6000;  // the service does not answer for this long once the page is up

[[maybe_unused]] auto* const kDisplay = testing::AddGlobalTestEnvironment(new test::WebTestEnvironment);

// Whether the last two seconds heard carry the song's vocal, well above another's,
// within the time: the media host's output runs on (silent) before a song, so
// what counts is what comes after the page says the song plays.
bool Heard(const fs::path& wav, double hz, double otherHz, uint32_t timeoutMs) {
  uint32_t lookedAt = 0;
  const bool heard = PumpUntil(
      [&] {
        // Read the file twice a second, not at every turn of the loop.
        if (lookedAt != 0 && TicksSince(lookedAt) < 500) return false;
        lookedAt = TickCount();
        const double now = test::WavSeconds(wav);
        if (now < 2) return false;
        const double own = test::TonePower(wav, hz, now - 2, now);
        return own > 1e-6 && own > 10 * test::TonePower(wav, otherHz, now - 2, now);
      },
      timeoutMs);
  // Kept beside the run's log, to be listened to when the test failed.
  std::error_code ec;
  if (!heard)
    fs::copy_file(wav, fs::path(KORVELA_TEST_SHOTS_DIR) / "runs" / "not-heard.wav",
                  fs::copy_options::overwrite_existing, ec);
  return heard;
}

// The user's settings of the installation's program, before it starts.
void Configure(int32_t scene, bool startOnRun) {
  TLumAppSetting settings("korvela");
  settings.SetAsInteger("Scene", scene);
  settings.SetAsBoolean("StartOnRun", startOnRun);
}

struct SlowStart {
  const char* name;
  int32_t scene;    // 1 home, 2 KTV
  bool startOnRun;  // false: the user presses Play while the service is away
};

// The service refuses every request while the program starts and for a while
// after its page is up. The first queued song still plays first, and in KTV mode
// leaves the queue only once it has played; with nothing started by itself, the
// page's Play starts it as soon as the service is back.
class SlowServiceAtStart : public ::testing::TestWithParam<SlowStart> {};

TEST_P(SlowServiceAtStart, TheFirstSongPlaysFirstAndIsKeptUntilPlayed) {
  const SlowStart c = GetParam();
  const test::Demo demo = test::ReadDemo(KORVELA_DEMO_ROOT);
  const test::DemoSong& first = demo.Song("100001");
  const test::DemoSong& second = demo.Song("100002");
  test::Installation install(KORVELA_DEMO_ROOT);
  Configure(c.scene, c.startOnRun);
  test::StoreOrders(install.folder.path(), {first, second});
  ASSERT_TRUE(install.service.Fault("action=refuse"));
  const fs::path wav = install.logs / "heard.wav";
  ::setenv("KORVELA_MEDIA_WAV", wav.c_str(), 1);
  test::Shots shots(std::string("slow-start-") + c.name);
  test::PageRun run(install.folder.path(), install.logs.path(), std::string("slow-start-") + c.name);
  test::PageTrace& trace = run.trace();
  ASSERT_TRUE(run.Ready(kStartMs)) << run.Story();
  if (!c.startOnRun) {
    ASSERT_TRUE(run.Click("play")) << run.Story();
  }
  PumpFor(kRefusedMs);
  shots.Take("service-away");
  EXPECT_EQ(test::StoredOrder(), (std::vector<std::string>{first.number, second.number}));
  install.service.ClearFaults();

  const auto playing =
      trace.Wait("player", kPlayMs, [&](const Json& p) { return p.at("state") == 1 && p.at("title") == first.name; });
  ASSERT_TRUE(playing) << run.Story();
  EXPECT_TRUE(Heard(wav, first.vocalHz, second.vocalHz, 15000)) << "heard " << test::WavSeconds(wav) << " s";
  shots.Take("first-plays");
  // Playing is not played: the order is still in the queue, in its place.
  EXPECT_EQ(test::StoredOrder(), (std::vector<std::string>{first.number, second.number}));
  if (c.scene == 1) {
    // The song after it is fetched while it plays, as the downloads view shows.
    ASSERT_TRUE(run.ShowView("downloads", kPlayMs)) << run.Story();
    const auto fetched = trace.Wait("downloads", kPlayMs, [&](const Json& d) {
      const Json& done = d.at("done");
      return std::find(done.begin(), done.end(), second.number) != done.end();
    });
    EXPECT_TRUE(fetched) << run.Story();
    shots.Take("next-song-fetched");
    return;
  }

  // KTV: the sung song leaves the queue when the next one starts, not before.
  ASSERT_TRUE(trace.Wait("player", kPlayMs, [&](const Json& p) {
    return p.at("state") == 1 && p.at("title") == second.name;
  })) << run.Story();
  EXPECT_EQ(test::StoredOrder(), (std::vector<std::string>{second.number}));
}

INSTANTIATE_TEST_SUITE_P(Scenes, SlowServiceAtStart,
                         ::testing::Values(SlowStart{"ktv", 2, true}, SlowStart{"home-play", 1, false}),
                         [](const auto& info) { return std::string(info.param.scene == 2 ? "Ktv" : "HomePlay"); });

// The media host is killed while a song plays: the program starts a new one, the
// song counts as ended, and the next one plays within seconds, as the page shows.
TEST(MediaHostCrash, TheNextSongPlaysWithinSeconds) {
  const test::Demo demo = test::ReadDemo(KORVELA_DEMO_ROOT);
  const test::DemoSong& first = demo.Song("100001");
  const test::DemoSong& second = demo.Song("100002");
  test::Installation install(KORVELA_DEMO_ROOT);
  Configure(1, true);
  test::StoreOrders(install.folder.path(), {first, second});
  const fs::path wav = install.logs / "heard.wav";
  ::setenv("KORVELA_MEDIA_WAV", wav.c_str(), 1);
  test::Shots shots("host-crash");
  test::PageRun run(install.folder.path(), install.logs.path(), "host-crash");
  test::PageTrace& trace = run.trace();
  ASSERT_TRUE(run.Ready(kStartMs)) << run.Story();
  ASSERT_TRUE(trace.Wait("player", kPlayMs, [&](const Json& p) {
    return p.at("state") == 1 && p.at("title") == first.name;
  })) << run.Story();
  ASSERT_TRUE(Heard(wav, first.vocalHz, second.vocalHz, 15000)) << "heard " << test::WavSeconds(wav) << " s";
  const auto hosts = test::MediaHostsOf(run.program().pid());
  ASSERT_EQ(hosts.size(), 1u);
  trace.Mark();
  ASSERT_EQ(::kill(hosts[0].pid, SIGKILL), 0);
  const uint32_t killedAt = TickCount();

  const auto next =
      trace.Wait("player", 10000, [&](const Json& p) { return p.at("state") == 1 && p.at("title") == second.name; });
  ASSERT_TRUE(next) << "waited " << TicksSince(killedAt) << " ms\n" << run.Story();
  RecordProperty("NextSongAfterCrashMs", std::to_string(TicksSince(killedAt)));
  shots.Take("next-song-after-crash");
  // The new host (its output file begun anew) plays the second song: its vocal, not the first one's.
  EXPECT_TRUE(Heard(wav, second.vocalHz, first.vocalHz, 15000)) << "heard " << test::WavSeconds(wav) << " s";
  const auto now = test::MediaHostsOf(run.program().pid());
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0].pid, hosts[0].pid);
}

// No sound output at all (no sound server, no card): the page says so within
// seconds, with the way to the sound setting; the song stays in the queue and no
// other song is tried. Once a sound server runs, Play plays, without a restart.
TEST(NoSoundOutput, ThePageSaysSoAndPlayWorksOnceThereIsOne) {
  const test::Demo demo = test::ReadDemo(KORVELA_DEMO_ROOT);
  const test::DemoSong& first = demo.Song("100001");
  const test::DemoSong& second = demo.Song("100002");
  test::Installation install(KORVELA_DEMO_ROOT);
  Configure(2, true);
  test::StoreOrders(install.folder.path(), {first, second});
  // The media host plays to the sound system, which is nowhere yet.
  ::unsetenv("KORVELA_MEDIA_WAV");
  const fs::path socket = install.user / "pulse-native";
  ::setenv("PULSE_SERVER", test::SoundServer::Address(socket).c_str(), 1);
  const std::string nowhere = (install.user / "nowhere").string();
  for (const char* name : {"PIPEWIRE_REMOTE", "ALSA_CONFIG_PATH", "SDL_AUDIODRIVER", "AUDIODEV"}) {
    ::setenv(name, nowhere.c_str(), 1);
  }
  ::setenv("JACK_NO_START_SERVER", "1", 1);
  test::Shots shots("no-sound");
  test::PageRun run(install.folder.path(), install.logs.path(), "no-sound");
  test::PageTrace& trace = run.trace();
  ASSERT_TRUE(run.Ready(kStartMs)) << run.Story();

  // From the song's start to the page's word about the sound: within 5 s.
  ASSERT_TRUE(trace.Wait("player", kPlayMs, [&](const Json& p) { return p.at("title") == first.name; })) << run.Story();
  const auto told = trace.Wait("player", 5000, [](const Json& p) { return p.at("error") == -2; });
  ASSERT_TRUE(told) << run.Story();
  EXPECT_EQ(told->at("state"), 0);
  EXPECT_FALSE(told->at("status").get<std::string>().empty());
  shots.Take("told");
  // Nothing else is tried, nothing leaves the queue.
  trace.Mark();
  PumpFor(6000);
  EXPECT_FALSE(trace.Wait("player", 0, [](const Json& p) { return p.at("state") != 0; })) << run.Story();
  EXPECT_EQ(trace.Last("player").at("title"), first.name);
  EXPECT_EQ(test::StoredOrder(), (std::vector<std::string>{first.number, second.number}));

  // The word leads to the sound setting.
  trace.Mark();
  ASSERT_TRUE(test::ClickRect(run.frame(), trace.Last("player").at("soundSetting"))) << run.Story();
  ASSERT_TRUE(trace.Wait("view", 30000, [](const Json& v) { return v.at("name") == "settings"; })) << run.Story();
  shots.Take("sound-setting");

  // A sound server comes up; Play plays the same song, heard on the server.
  test::SoundServer sound(socket);
  ASSERT_TRUE(sound.Ready(30000));
  const fs::path heard = install.logs / "heard-on-server.wav";
  ASSERT_TRUE(sound.StartRecording(heard));
  trace.Mark();
  ASSERT_TRUE(run.Click("play")) << run.Story();
  ASSERT_TRUE(trace.Wait("player", kPlayMs, [&](const Json& p) {
    return p.at("state") == 1 && p.at("title") == first.name;
  })) << run.Story();
  PumpFor(4000);
  sound.StopRecording();
  const double seconds = test::WavSeconds(heard);
  ASSERT_GE(seconds, 2.0);
  EXPECT_GT(test::TonePower(heard, first.vocalHz, 0, seconds), 10 * test::TonePower(heard, second.vocalHz, 0, seconds));
  shots.Take("playing");
  for (const char* name : {"PULSE_SERVER", "PIPEWIRE_REMOTE", "ALSA_CONFIG_PATH", "SDL_AUDIODRIVER", "AUDIODEV"}) {
    ::unsetenv(name);
  }
}

// A user whose data folder cannot be written (a full or read-only home): the program
// still plays and says the queue cannot be kept, and the queue an earlier version
// kept beside the program stays there untouched.
TEST(DataFolderNotWritable, TheUserIsToldAndTheOldQueueStaysWhereItWas) {
  test::Installation install(KORVELA_DEMO_ROOT);
  const test::Demo demo = test::ReadDemo(KORVELA_DEMO_ROOT);
  ASSERT_GE(demo.songs.size(), 2u);
  test::StoreOrders(install.folder.path(), {demo.songs[0], demo.songs[1]});
  const fs::path old = install.folder / "ikx.dat";
  const std::string before = test::ReadFile(old);
  // Beneath a file: no one can make that folder, root neither.
  ::setenv("XDG_DATA_HOME", (old.string() + "/data").c_str(), 1);
  test::Shots shots("data-not-kept");
  test::PageRun run(install.folder.path(), install.logs.path(), "data-not-kept");
  ASSERT_TRUE(run.Ready(kStartMs)) << run.Story();
  const auto message = run.trace().Wait("message", kPlayMs);
  ASSERT_TRUE(message) << run.Story();
  EXPECT_EQ(message->at("text"), "无法保存已点和已唱歌曲：用户数据文件夹不可写。");
  shots.Take("told");
  EXPECT_EQ(test::ReadFile(old), before);
}

}  // namespace
}  // namespace korvela
