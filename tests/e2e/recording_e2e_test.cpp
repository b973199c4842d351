// Recording in the real program, on a sound server of the test's own: two demo songs
// sung with "record every song" on are saved in the music folder as the room heard
// them, the player bar says so while it records, and a program killed in the middle
// of a recorded song leaves what was sung playable.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "demo_root.h"
#include "page_run.h"
#include "platform/main_thread.h"
#include "state/app_setting.h"
#include "support/web_harness.h"
#include "voice/recording_file.h"
#include "voice/voice_room.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr uint32_t kStartMs = 180000;
constexpr int kRL = 2;

[[maybe_unused]] auto* const kDisplay = testing::AddGlobalTestEnvironment(new test::WebTestEnvironment);

// A held note into the microphone for `seconds`.
pid_t Sing(test::VoiceRoom& room, double seconds, const std::string& name) {
  test::Tracks note;
  note.channels.assign(4, std::vector<float>(static_cast<size_t>(note.rate * seconds), 0.0f));
  for (size_t i = 0; i < note.channels[kRL].size(); ++i) {
    note.channels[kRL][i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 392.0 * i / note.rate));
  }
  const fs::path file = room.dir() / (name + ".wav");
  test::WriteWav(file, note);
  return room.StartSinging(file);
}

TEST(Recording, TwoSongsSungWithRecordingOnAreSavedAndAKilledProgramKeepsWhatWasSung) {
  const test::Demo demo = test::ReadDemo(KORVELA_DEMO_ROOT);
  test::Installation install(KORVELA_DEMO_ROOT);
  {
    TLumAppSetting settings("korvela");
    settings.SetAsBoolean("StartOnRun", true);
    settings.SetAsBoolean("MicRecord", true);
  }
  test::StoreOrders(install.folder.path(), {demo.Song("100001"), demo.Song("100002")});
  // The songs play into the room: what is recorded is what the room hears.
  ::unsetenv("KORVELA_MEDIA_WAV");
  test::VoiceRoom room;
  ASSERT_TRUE(room.Ready());
  test::Shots shots("recording");
  std::vector<fs::path> files;
  {
    test::PageRun run(install.folder.path(), install.logs.path(), "recording");
    test::PageTrace& trace = run.trace();
    ASSERT_TRUE(run.Ready(kStartMs)) << run.Story();
    ASSERT_TRUE(trace.Wait("mic", 60000, [](const Json& m) { return m.value("recording", false); })) << run.Story();
    trace.Mark();
    ASSERT_TRUE(run.Click("mic")) << run.Story();
    ASSERT_TRUE(trace.Wait("mic", 20000, [](const Json& m) { return m.at("on") == true; })) << run.Story();
    const pid_t singing = Sing(room, 6.0, "first");
    PumpFor(2000);
    shots.Take("player-bar-recording");
    test::SoundServer::WaitPlayed(singing);
    // The first song ends and is saved; the second starts recorded, and is saved at its end.
    // A recording's end: a line that is not recording after one that is (lines written
    // before a mark but read after it still count as after it).
    const auto ended = [] {
      return [seen = false](const Json& m) mutable {
        if (m.value("recording", false)) seen = true;
        return seen && !m.value("recording", false);
      };
    };
    trace.Mark();
    ASSERT_TRUE(trace.Wait("mic", 60000, ended())) << run.Story();
    EXPECT_EQ(test::RecordingFiles().size(), 1u);
    ASSERT_TRUE(trace.Wait("mic", 30000, [](const Json& m) { return m.value("recording", false); })) << run.Story();
    trace.Mark();
    const pid_t second = Sing(room, 4.0, "second");
    ASSERT_TRUE(trace.Wait("mic", 60000, ended())) << run.Story();
    // Home mode keeps the queue: the first song comes again (and is recorded) later.
    files = test::RecordingFiles();
    test::SoundServer::WaitPlayed(second);
    shots.Take("saved");
    // Both performances are in the Recordings view, newest first.
    trace.Mark();
    ASSERT_TRUE(run.ShowView("recordings", 30000)) << run.Story();
    const auto listed = trace.Wait("recordings", 30000, [](const Json& r) { return r.at("count").get<int>() >= 2; });
    ASSERT_TRUE(listed) << run.Story();
    PumpFor(500);
    shots.Take("recordings-view");
  }
  ASSERT_EQ(files.size(), 2u);
  for (const fs::path& f : files) {
    const double seconds = test::ProbedSeconds(f);
    std::printf("%s: %.2f s\n", f.filename().c_str(), seconds);
    // A whole demo song, as it was heard.
    EXPECT_GT(seconds, demo.seconds - 3) << f;
    EXPECT_LT(seconds, demo.seconds + 3) << f;
  }
  EXPECT_NE(files[0].filename().string().find(demo.Song("100001").name), std::string::npos) << files[0].filename();

  // Killed in the middle of a recorded song: what was sung until then plays.
  test::StoreOrders(install.folder.path(), {demo.Song("100001")});
  {
    test::PageRun run(install.folder.path(), install.logs.path(), "recording-killed");
    ASSERT_TRUE(run.Ready(kStartMs)) << run.Story();
    ASSERT_TRUE(run.trace().Wait("mic", 60000, [](const Json& m) { return m.value("recording", false); }))
        << run.Story();
    PumpFor(6000);
    ::kill(run.program().pid(), SIGKILL);
    ::waitpid(run.program().pid(), nullptr, 0);
  }
  const auto after = test::RecordingFiles();
  ASSERT_GE(after.size(), 3u);
  const fs::path killed = after.back();  // the newest: names begin with the time
  const double kept = test::ProbedSeconds(killed);
  std::printf("killed 6 s into a recorded song: %s plays %.2f s\n", killed.filename().c_str(), kept);
  EXPECT_GT(kept, 5.0);
  EXPECT_LT(kept, 7.0);
}

}  // namespace
}  // namespace korvela
