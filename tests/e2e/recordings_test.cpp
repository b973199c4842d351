// The Recordings view in the real program: an empty folder says how to make a
// recording; recordings that appear in the folder show by themselves, newest first,
// with song, performer, date and length; one plays with its seek bar; a delete asks
// first; the pictures go to e2e-shots/recordings-*.png.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "demo_root.h"
#include "page_run.h"
#include "platform/main_thread.h"
#include "player/wav_probe.h"
#include "support/sound_server.h"
#include "support/web_harness.h"
#include "voice/recording_fixtures.h"
#include "voice/recording_file.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr uint32_t kStartMs = 180000;
constexpr uint32_t kAnswerMs = 20000;

[[maybe_unused]] auto* const kDisplay = testing::AddGlobalTestEnvironment(new test::WebTestEnvironment);

TEST(Recordings, TheViewListsPlaysAndDeletesTheRecordingsOfTheFolder) {
  test::Installation install(KORVELA_DEMO_ROOT);
  // The program's folder for recordings, as it finds it: empty at first.
  const fs::path folder = RecordingsFolder();
  fs::create_directories(folder);
  const std::string older = "2027-01-04 19.00.00 – Older Song – Anna.ogg";
  const std::string newer = "2027-01-05 20.14.03 – 月亮代表我的心 – 小明.ogg";
  const fs::path made = install.user / "made";
  fs::create_directories(made);
  ASSERT_TRUE(test::MakeRecording(made / older, 95.0, 440, {"Older Song", "Band", "Anna", "2027-01-04T19:00:00"}));
  ASSERT_TRUE(
      test::MakeRecording(made / newer, 214.0, 660, {"月亮代表我的心", "邓丽君", "小明", "2027-01-05T20:14:03"}));

  // The program plays to a sound server of the test's own, as to the desktop's.
  const fs::path socket = install.user / "pulse-native";
  test::SoundServer sound(socket);
  ASSERT_TRUE(sound.Ready(30000));
  ::unsetenv("KORVELA_MEDIA_WAV");
  ::setenv("PULSE_SERVER", test::SoundServer::Address(socket).c_str(), 1);
  const fs::path heard = install.logs / "heard.wav";
  ASSERT_TRUE(sound.StartRecording(heard));
  test::Shots shots("recordings");
  test::PageRun run(install.folder.path(), install.logs.path(), "recordings");
  test::PageTrace& trace = run.trace();
  ASSERT_TRUE(run.Ready(kStartMs)) << run.Story();
  trace.Mark();
  ASSERT_TRUE(run.ShowView("recordings", kAnswerMs)) << run.Story();
  const auto empty = trace.Wait("recordings", kAnswerMs, [](const Json& r) { return r.at("empty") == true; });
  ASSERT_TRUE(empty) << run.Story();
  EXPECT_EQ(empty->at("count"), 0);
  shots.Take("empty");

  // Two recordings arrive in the folder: the page hears of them without being asked.
  trace.Mark();
  fs::rename(made / older, folder / older);
  fs::rename(made / newer, folder / newer);
  const auto listed = trace.Wait("recordings", kAnswerMs, [](const Json& r) { return r.at("count") == 2; });
  ASSERT_TRUE(listed) << run.Story();
  EXPECT_EQ(listed->at("items")[0].at("file"), newer);
  EXPECT_EQ(listed->at("items")[0].at("title"), "月亮代表我的心");
  EXPECT_EQ(listed->at("items")[0].at("performer"), "小明");
  EXPECT_EQ(listed->at("items")[1].at("file"), older);
  shots.Take("list");

  // Play the newer one: it plays, with its seek bar.
  trace.Mark();
  ASSERT_TRUE(test::ClickRect(run.frame(), listed->at("items")[0].at("play"))) << run.Story();
  const auto playing = trace.Wait("recordings", kAnswerMs, [&](const Json& r) {
    return r.at("playing") == newer && test::IsRect(r.at("items")[0].at("seek"));
  });
  ASSERT_TRUE(playing) << run.Story();
  ASSERT_TRUE(trace.Wait("player", kAnswerMs, [](const Json& p) { return p.at("state") == 1; })) << run.Story();
  PumpFor(2500);
  // A click three quarters along the seek bar: the recording goes on from there.
  const Json bar = trace.Last("recordings").at("items")[0].at("seek");
  ASSERT_TRUE(test::IsRect(bar)) << run.Story();
  const Json at = Json::array(
      {bar[0].get<double>() + bar[2].get<double>() * 0.75, bar[1].get<double>() + bar[3].get<double>() / 2 - 1, 2, 2});
  trace.Mark();
  ASSERT_TRUE(test::ClickRect(run.frame(), at)) << run.Story();
  const auto moved = trace.Wait("recordings-seek", kAnswerMs);
  ASSERT_TRUE(moved) << run.Story();
  EXPECT_NEAR(moved->at("to").get<double>() / moved->at("duration").get<double>(), 0.75, 0.05);
  EXPECT_GE(moved->at("position").get<int>(), 150000);
  PumpFor(1000);
  shots.Take("playing");
  // Heard on the sound server: the recording's own tone.
  const double seconds = test::WavSeconds(heard);
  EXPECT_GT(test::TonePower(heard, 660, seconds - 2.0, seconds),
            10 * test::TonePower(heard, 440, seconds - 2.0, seconds));

  // Delete the older one: asked first, then gone from the folder and the list.
  trace.Mark();
  ASSERT_TRUE(test::ClickRect(run.frame(), trace.Last("recordings").at("items")[1].at("del"))) << run.Story();
  const auto dialog = trace.Wait("dialog", kAnswerMs);
  ASSERT_TRUE(dialog) << run.Story();
  EXPECT_TRUE(fs::exists(folder / older));
  shots.Take("delete-asks");
  Json ok;
  for (const Json& b : dialog->at("buttons"))
    if (b.at("act") == "ok") ok = b.at("rect");
  ASSERT_TRUE(test::ClickRect(run.frame(), ok)) << dialog->dump();
  const auto left = trace.Wait("recordings", kAnswerMs, [](const Json& r) { return r.at("count") == 1; });
  ASSERT_TRUE(left) << run.Story();
  EXPECT_FALSE(fs::exists(folder / older));
  EXPECT_EQ(left->at("items")[0].at("file"), newer);
  EXPECT_EQ(left->at("playing"), newer);  // the one that plays goes on
  shots.Take("deleted");

  // In English, the same view.
  ASSERT_TRUE(run.ShowView("settings", kAnswerMs)) << run.Story();
  ASSERT_TRUE(run.Click("lang-en")) << run.Story();
  // The tabs are wider in English: their places come with the view's next line.
  ASSERT_TRUE(trace.Wait("view", kAnswerMs, [](const Json& v) { return v.at("lang") == "en"; })) << run.Story();
  trace.Mark();
  ASSERT_TRUE(run.ShowView("recordings", kAnswerMs)) << run.Story();
  ASSERT_TRUE(trace.Wait("recordings", kAnswerMs, [](const Json& r) { return r.at("count") == 1; })) << run.Story();
  shots.Take("english");
  sound.StopRecording();
  ::unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace korvela
