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
#include "support/ref_service.h"
#include "support/temp_dir.h"
#include "support/two_monitor_display.h"
#include "support/web_harness.h"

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

  test::TempDir folder, logs, user;
  ::setenv("XDG_DATA_HOME", (user / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (user / "cache").c_str(), 1);
  test::CopyProgramFolder(folder.path());
  test::RefService service(KORVELA_DEMO_ROOT);
  test::LinkToService(folder.path(), service.Url(""));
  test::StoreOrders(folder.path(), songs);
  ::setenv("KORVELA_MEDIA_WAV", (logs / "heard.wav").c_str(), 1);
  ::unsetenv("KORVELA_MEDIA_HEADLESS");

  test::Shots shots("tv");
  test::PageRun run(folder.path(), logs.path(), "tv");
  test::PageTrace& trace = run.trace();
  ASSERT_TRUE(run.Ready(kStartMs)) << run.Story();
  const auto projected = [](int status) {
    return [status](const Json& p) { return p.at("projection") == status; };
  };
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
  const bool back = PumpUntil([&] {
    screen = test::CaptureScreen();
    host = HostWindow(run.program().pid());
    return host.viewable && host.x + host.width <= kTvX &&
           ShareOfSongs(screen, songs, host.x, host.y, host.width, host.height) > 0.2 &&
           ShareOfSongs(screen, songs, kTvX, 0, kTvWidth, kTvHeight) < 0.02;
  }, kAnswerMs);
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

}  // namespace
}  // namespace korvela
