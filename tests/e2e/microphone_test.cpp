// The singer's microphone in the real program, on a sound server of the test's own:
// the player bar's mic button, the voice heard in the room with the echo chosen in
// the settings, the meter moving while they sing, and the shortcut turning it off.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "demo_root.h"
#include "page_run.h"
#include "platform/main_thread.h"
#include "state/app_setting.h"
#include "support/web_harness.h"
#include "support/x11_fake_input.h"
#include "voice/voice_room.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr uint32_t kStartMs = 180000;
constexpr int kFL = 0, kRL = 2, kRR = 3;

[[maybe_unused]] auto* const kDisplay = testing::AddGlobalTestEnvironment(new test::WebTestEnvironment);

// Plays `sung` into the mic while the main loop runs; the hub as recorded.
test::Tracks Sing(test::VoiceRoom& room, const test::Tracks& sung, const std::string& name) {
  const fs::path song = room.dir() / (name + ".wav"), heard = room.dir() / (name + "-heard.wav");
  test::WriteWav(song, sung);
  EXPECT_TRUE(room.StartListening(heard));
  PumpFor(300);
  const pid_t singer = room.StartSinging(song);
  EXPECT_TRUE(PumpUntil([&] { return ::waitpid(singer, nullptr, WNOHANG) == singer; }, 30000));
  PumpFor(800);
  room.StopListening();
  return test::ReadTracks(heard);
}

test::Tracks Note(double seconds) {
  test::Tracks note;
  note.channels.assign(4, std::vector<float>(static_cast<size_t>(note.rate * seconds), 0.0f));
  for (size_t i = 0; i < note.channels[kRL].size(); ++i) {
    note.channels[kRL][i] = 0.6f * static_cast<float>(std::sin(2 * M_PI * 330.0 * i / note.rate));
  }
  return note;
}

TEST(Microphone, TheSingerHearsThemselvesWithTheEchoChosenAndTheShortcutTurnsItOff) {
  const test::Demo demo = test::ReadDemo(KORVELA_DEMO_ROOT);
  test::Installation install(KORVELA_DEMO_ROOT);
  {
    TLumAppSetting settings("korvela");
    settings.SetAsBoolean("StartOnRun", true);
  }
  test::StoreOrders(install.folder.path(), {demo.Song("100001"), demo.Song("100002")});
  // The song is heard in a file of its own, so that the room carries only the voice.
  ::setenv("KORVELA_MEDIA_WAV", (install.logs / "song.wav").c_str(), 1);
  test::VoiceRoom room;
  ASSERT_TRUE(room.Ready());
  test::Shots shots("microphone");
  test::PageRun run(install.folder.path(), install.logs.path(), "microphone");
  test::PageTrace& trace = run.trace();
  ASSERT_TRUE(run.Ready(kStartMs)) << run.Story();

  // Off at start: the room hears nothing of the singer.
  test::Tracks heard = Sing(room, test::Clicks({0.3, 0.7, 1.1}, 1.5, {kRL, kRR}), "mic-off");
  EXPECT_TRUE(test::Onsets(heard.channels[kFL], heard.rate, 0.1f).empty());

  // The mic button: on, and the voice comes out of the room with the meter moving.
  trace.Mark();
  ASSERT_TRUE(run.Click("mic")) << run.Story();
  ASSERT_TRUE(trace.Wait("mic", 20000, [](const Json& m) { return m.at("on") == true; })) << run.Story();
  trace.Mark();
  heard = Sing(room, Note(3.0), "singing");
  EXPECT_TRUE(trace.Wait("mic", 5000, [](const Json& m) { return m.at("level").get<int>() >= 60; })) << run.Story();
  const double seconds = heard.Seconds();
  ASSERT_GT(seconds, 2.0);
  EXPECT_GT(test::Energy(heard.channels[kFL], heard.rate, 0, seconds), 100.0);
  // The meter is drawn while the note sounds.
  trace.Mark();
  const pid_t singer = room.StartSinging([&] {
    const fs::path f = room.dir() / "held.wav";
    test::WriteWav(f, Note(4.0));
    return f;
  }());
  ASSERT_TRUE(trace.Wait("mic", 5000, [](const Json& m) { return m.at("level").get<int>() >= 60; }));
  PumpFor(400);
  shots.Take("singing");
  test::SoundServer::WaitPlayed(singer);

  // The echo chosen in the settings is heard: Hall leaves a tail after a click.
  ASSERT_TRUE(run.ShowView("settings", 30000)) << run.Story();
  // The microphone's card lies below the first screenful: the wheel brings it up.
  trace.Mark();
  const Json input = run.Act("set-sound");
  ASSERT_TRUE(test::IsRect(input)) << run.Story();
  const auto [x, y] = run.frame().At(input);
  test::FakeWheel(x, y, 5);
  const auto shown = trace.Wait("mic", 10000, [](const Json& m) { return test::IsRect(m.at("echo").at("hall")); });
  ASSERT_TRUE(shown) << run.Story();
  auto clickEcho = [&](const std::string& name) {
    return test::ClickRect(run.frame(), trace.Last("mic").at("echo").at(name));
  };
  trace.Mark();
  ASSERT_TRUE(clickEcho("off")) << run.Story();
  ASSERT_TRUE(trace.Wait("mic", 10000, [](const Json& m) { return m.at("settings").at("echo") == "off"; }));
  auto tail = [&](const std::string& name) {
    const test::Tracks t = Sing(room, test::Clicks({0.3}, 1.4, {kRL, kRR}), name);
    const auto at = test::Onsets(t.channels[kFL], t.rate, 0.1f);
    if (at.empty()) return -1.0;
    return test::Energy(t.channels[kFL], t.rate, at[0] + 0.1, at[0] + 0.7) /
           test::Energy(t.channels[kFL], t.rate, at[0], at[0] + 0.01);
  };
  const double dry = tail("echo-off");
  trace.Mark();
  ASSERT_TRUE(clickEcho("hall")) << run.Story();
  ASSERT_TRUE(trace.Wait("mic", 10000, [](const Json& m) { return m.at("settings").at("echo") == "hall"; }));
  const double hall = tail("echo-hall");
  std::printf("tail after a click: off %.4f, hall %.4f\n", dry, hall);
  EXPECT_GE(dry, 0.0);
  EXPECT_LT(dry, 0.01);
  EXPECT_GT(hall, 0.02);
  shots.Take("settings-zh");
  // The same card in English: back up to the language, and down again.
  trace.Mark();
  test::FakeWheel(x, y, -10);
  ASSERT_TRUE(trace.Wait("mic", 10000, [](const Json& m) { return !test::IsRect(m.at("echo").at("hall")); }));
  // All the way up, where the view's rects were taken: on a busy machine the wheel's
  // steps come apart and the page rests between them, so wait until it stays put.
  Json settled;
  ASSERT_TRUE(PumpUntil(
      [&] {
        PumpFor(600);
        const Json now = trace.Last("mic").at("input");
        const bool same = now == settled;
        settled = now;
        return same;
      },
      15000))
      << run.Story();
  ASSERT_TRUE(run.Click("lang-en")) << run.Story();
  ASSERT_TRUE(trace.Wait("settings", 10000, [](const Json& s) { return s.at("saved").value("Language", "") == "en"; }))
      << run.Story();
  trace.Mark();
  test::FakeWheel(x, y, 5);
  ASSERT_TRUE(trace.Wait("mic", 10000, [](const Json& m) { return test::IsRect(m.at("echo").at("hall")); }));
  shots.Take("settings-en");

  // The shortcut (F10) turns it off; the room is silent again.
  trace.Mark();
  ASSERT_TRUE(test::FakeKeys("F10"));
  ASSERT_TRUE(trace.Wait("mic", 10000, [](const Json& m) { return m.at("on") == false; })) << run.Story();
  heard = Sing(room, test::Clicks({0.3, 0.7, 1.1}, 1.5, {kRL, kRR}), "mic-off-again");
  EXPECT_TRUE(test::Onsets(heard.channels[kFL], heard.rate, 0.1f).empty());
  ::unsetenv("KORVELA_MEDIA_WAV");
}

}  // namespace
}  // namespace korvela
