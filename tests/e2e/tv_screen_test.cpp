// The program at home with a TV beside the computer: started on a desktop of two
// monitors, it opens the TV's window before its main page has loaded. The page
// must still learn that the video is on the TV, the song must play there, and the
// page's TV button must bring the video back and send it out again.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "demo_root.h"
#include "page_run.h"
#include "platform/main_thread.h"
#include "queue/play_database.h"
#include "support/ref_service.h"
#include "support/temp_dir.h"
#include "support/two_monitor_display.h"
#include "support/web_harness.h"
#include "support/x11_fake_input.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr uint32_t kStartMs = 180000;  // a loaded machine: start-up, the connection, the first data
constexpr uint32_t kAnswerMs = 30000;  // the page's answer to one click
constexpr uint32_t kPlayMs = 120000;   // from the start to the song's picture
constexpr int kColourTolerance = 24;   // per channel; the demo's backgrounds lie further apart

// The TV: right of the 1920x1080 primary monitor.
constexpr int kTvX = 1920, kTvWidth = 1280, kTvHeight = 720;

[[maybe_unused]] auto* const kDisplay = testing::AddGlobalTestEnvironment(new test::TwoMonitorTestEnvironment);

// How much of a part of the screen shows one of the songs' pictures (the larger share).
double ShareOfSongs(const test::ScreenImage& screen, const std::vector<test::DemoSong>& songs, int x, int y, int width,
                    int height) {
  double most = 0;
  for (const test::DemoSong& s : songs)
    most = std::max(most, test::ShareOfColour(screen, x, y, width, height, s.background, kColourTolerance));
  return most;
}

// Where the media host draws now; not viewable when it has no window.
test::XPlace HostWindow(int pid) {
  const auto hosts = test::MediaHostsOf(pid);
  if (hosts.size() != 1 || hosts.at(0).windowId.empty()) return {};
  return test::PlaceOfXWindow(std::stoull(hosts.at(0).windowId));
}

TEST(TvScreen, AProgramStartedWithATvPlaysThereAndItsButtonTakesTheVideoBackAndOut) {
  ASSERT_TRUE(test::TwoMonitorTestEnvironment::Display().ConnectSecond("1280x720"));
  const test::Demo demo = test::ReadDemo(KORVELA_DEMO_ROOT);
  // Three songs, so that one still plays however long the steps take.
  ASSERT_GE(demo.songs.size(), 3u);
  const std::vector<test::DemoSong> songs(demo.songs.begin(), demo.songs.begin() + 3);

  test::Installation install(KORVELA_DEMO_ROOT);
  const fs::path& folder = install.folder.path();
  test::StoreOrders(folder, songs);
  ::setenv("KORVELA_MEDIA_WAV", (install.logs / "heard.wav").c_str(), 1);

  test::Shots shots("tv");
  test::PageRun run(folder, install.logs.path(), "tv");
  test::PageTrace& trace = run.trace();
  ASSERT_TRUE(run.Ready(kStartMs)) << run.Story();
  const auto projected = [](int status) { return [status](const Json& p) { return p.at("projection") == status; }; };
  EXPECT_TRUE(trace.Wait("player", kAnswerMs, projected(1))) << "the page never heard of the TV\n" << run.Story();
  EXPECT_EQ(run.frame().x, 0) << "the main page is on the primary monitor";

  // The song plays on the TV: its picture fills the TV's window there.
  ASSERT_TRUE(trace.Wait("player", kPlayMs, [&](const Json& p) { return p.at("state") == 1; })) << run.Story();
  test::ScreenImage screen;
  test::XPlace host;
  const auto onTv = [&] {
    screen = test::CaptureScreen();
    return ShareOfSongs(screen, songs, kTvX, 0, kTvWidth, kTvHeight) > 0.2;
  };
  EXPECT_TRUE(PumpUntil(onTv, kAnswerMs)) << "the TV does not show the song";
  shots.Save(screen, "playing-on-the-tv");

  // TV off: the video comes back into the main page; the TV shows nothing of it.
  trace.Mark();
  ASSERT_TRUE(run.Click("tv")) << run.Story();
  EXPECT_TRUE(trace.Wait("player", kAnswerMs, projected(0))) << run.Story();
  const bool back = PumpUntil(
      [&] {
        screen = test::CaptureScreen();
        host = HostWindow(run.program().pid());
        return host.viewable && host.x + host.width <= kTvX &&
               ShareOfSongs(screen, songs, host.x, host.y, host.width, host.height) > 0.2 &&
               ShareOfSongs(screen, songs, kTvX, 0, kTvWidth, kTvHeight) < 0.02;
      },
      kAnswerMs);
  EXPECT_TRUE(back) << "the video did not come back into the page: " << test::Describe(host);
  PumpFor(500);  // the page's own frame after the change, for the picture
  shots.Take("tv-off-video-in-the-page");

  // TV on again: out it goes.
  trace.Mark();
  ASSERT_TRUE(run.Click("tv")) << run.Story();
  EXPECT_TRUE(trace.Wait("player", kAnswerMs, projected(1))) << run.Story();
  EXPECT_TRUE(PumpUntil(onTv, kAnswerMs)) << "the TV does not show the song again";
  PumpFor(500);
  shots.Take("tv-on-again");
}

// Two people take turns: songs added under two names play by turns when the
// sequence is "take turns", and the TV names whose song comes next. Until the
// first song opens, the TV shows its own page.
TEST(TvScreen, TwoSingersTakeTurnsAndTheTvNamesWhoSingsNext) {
  ASSERT_TRUE(test::TwoMonitorTestEnvironment::Display().ConnectSecond("1280x720"));
  test::Installation install(KORVELA_DEMO_ROOT);
  const fs::path& folder = install.folder.path();
  ::setenv("KORVELA_MEDIA_WAV", (install.logs / "heard.wav").c_str(), 1);

  test::Shots shots("turns");
  test::PageRun run(folder, install.logs.path(), "turns");
  test::PageTrace& trace = run.trace();
  ASSERT_TRUE(run.Ready(kStartMs)) << run.Story();

  // Nothing is open yet: the TV shows its own page, not an empty picture.
  test::XPlace host;
  EXPECT_TRUE(PumpUntil([&] { return !(host = HostWindow(run.program().pid())).viewable; }, kAnswerMs))
      << "the empty picture covers the TV's page: " << test::Describe(host);

  const auto results = trace.Wait("results", kAnswerMs, [](const Json& r) {
    return r.at("songs").size() >= 3 && test::IsRect(r.at("songs").at(2).at("add"));
  });
  ASSERT_TRUE(results) << run.Story();
  const Json songs = results->at("songs");
  // "Take turns" from the sequence button: in order, random, repeat, take turns.
  ASSERT_TRUE(trace.Wait("player", kAnswerMs)) << run.Story();
  for (int i = 0; i < 4 && trace.Last("player").value("sequence", -1) != 3; ++i) {
    const int was = trace.Last("player").value("sequence", -1);
    trace.Mark();
    ASSERT_TRUE(run.Click("sequence")) << run.Story();
    ASSERT_TRUE(trace.Wait("player", kAnswerMs, [&](const Json& p) { return p.at("sequence") != was; })) << run.Story();
  }
  ASSERT_EQ(trace.Last("player").at("sequence"), 3) << run.Story();

  const auto nameAs = [&](const std::string& name) {
    // Keys only after the click has focused the field (see the log-in in the page flow).
    ASSERT_TRUE(run.Click("performer")) << run.Story();
    PumpFor(1000);
    ASSERT_TRUE(test::FakeKeys("ctrl+a"));
    ASSERT_TRUE(test::FakeType(name));
    trace.Mark();
    ASSERT_TRUE(test::FakeKeys("Return"));
    ASSERT_TRUE(trace.Wait("performer", kAnswerMs, [&](const Json& p) { return p.at("name") == name; })) << run.Story();
  };
  const auto add = [&](size_t row, size_t count) {
    trace.Mark();
    ASSERT_TRUE(test::ClickRect(run.frame(), songs.at(row).at("add"))) << songs.at(row).dump();
    ASSERT_TRUE(trace.Wait("queue", kAnswerMs, [&](const Json& q) { return q.at("count") == count; })) << run.Story();
  };
  nameAs("Anna");
  add(0, 1);
  add(1, 2);
  nameAs("Ben");
  add(2, 3);
  const Json queue = trace.Last("queue");
  std::vector<std::string> performers;
  for (const Json& o : queue.at("orders")) performers.push_back(o.at("performer"));
  EXPECT_EQ(performers, (std::vector<std::string>{"Anna", "Anna", "Ben"}));
  shots.Take("three-songs-for-two");
  ASSERT_TRUE(run.ShowView("queue", kAnswerMs)) << run.Story();
  PumpFor(500);
  shots.Take("queue-with-names");

  // Anna's first song plays; Ben has not sung yet, so his song is next, not Anna's second.
  const auto playing = [&](size_t row, const std::string& nextFor, size_t nextRow) {
    const std::string title = songs.at(row).at("name");
    const std::string next = songs.at(nextRow).at("name");
    return trace.Wait("player", kPlayMs, [&](const Json& p) {
      const std::string line = p.at("next");
      return p.at("state") == 1 && p.at("title") == title && line.find(next) != std::string::npos &&
             line.find(nextFor) != std::string::npos &&
             p.at("caption").get<std::string>().find(line) != std::string::npos;
    });
  };
  ASSERT_TRUE(playing(0, "Ben", 2)) << run.Story();
  EXPECT_TRUE(PumpUntil(
      [&] {
        host = HostWindow(run.program().pid());
        return host.viewable && host.x >= kTvX;
      },
      kAnswerMs))
      << "the song did not take the TV back: " << test::Describe(host);
  PumpFor(1000);  // the caption drawn on the TV
  shots.Take("anna-sings-ben-next");

  // Next: Ben's song, then Anna's second.
  trace.Mark();
  ASSERT_TRUE(run.Click("next")) << run.Story();
  ASSERT_TRUE(playing(2, "Anna", 1)) << run.Story();
  PumpFor(1000);
  shots.Take("ben-sings-anna-next");
  trace.Mark();
  ASSERT_TRUE(run.Click("next")) << run.Story();
  const std::string last = songs.at(1).at("name");
  EXPECT_TRUE(trace.Wait("player", kPlayMs, [&](const Json& p) { return p.at("state") == 1 && p.at("title") == last; }))
      << run.Story();

  // The names are stored with the orders, in the user's play database.
  std::vector<std::unique_ptr<TKxPlayOrder>> stored;
  TPlayOrderData::LoadAll(TKxData("ikx.dat"), stored);
  performers.clear();
  for (const auto& o : stored) performers.push_back(o->Performer);
  EXPECT_EQ(performers, (std::vector<std::string>{"Anna", "Anna", "Ben"}));
}

}  // namespace
}  // namespace korvela
