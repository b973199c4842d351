// The demo as a user gets it: the program started from a copy of the build's program
// folder, the reference service serving the demo's songs (the root scripts/run.sh
// serves), and orders already in the play database. The queue plays them one after
// another with sound and picture: every demo song has its own vocal pitch, heard in
// the media host's WAV output, and its own background colour, seen on the screen
// where the page shows the video.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/main_thread.h"
#include "demo_root.h"
#include "player/wav_probe.h"
#include "queue/play_database.h"
#include "support/program_process.h"
#include "support/ref_service.h"
#include "support/temp_dir.h"
#include "support/web_harness.h"
#include "x_screen.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr uint32_t kStartMs = 180000;     // a loaded machine: start-up, connection, first download
constexpr uint32_t kSongWaitMs = 120000;  // from one song's middle to the next one's
constexpr int kColourTolerance = 24;      // per channel; the demo's backgrounds lie further apart

using test::DemoSong;
using test::StoreOrders;

// The part of a screen picture that a window covers.
test::ScreenImage Cut(const test::ScreenImage& image, const test::XPlace& place) {
  test::ScreenImage part;
  part.width = std::max(0, std::min(place.width, image.width - place.x));
  part.height = std::max(0, std::min(place.height, image.height - place.y));
  for (int row = 0; row < part.height; ++row) {
    for (int col = 0; col < part.width; ++col) part.pixels.push_back(image.At(place.x + col, place.y + row));
  }
  return part;
}

// The service as the demo runs it: every catalogue song is there to play, at the
// address the song's address answer gives, and no download rate is fixed, so the
// player keeps the download ahead of playback.
TEST(DemoService, EveryCatalogueSongIsServedWhereItsAddressSaysWithNoFixedRate) {
  test::RefService service(KORVELA_DEMO_ROOT);
  const Json catalogue = Json::parse(test::Fetch(service.Url("/catalogue.json")).body);
  ASSERT_EQ(catalogue, Json::parse(test::ReadFile(fs::path(KORVELA_DEMO_ROOT) / "catalogue.json")));
  ASSERT_FALSE(catalogue.at("Songs").empty());
  for (const Json& song : catalogue.at("Songs")) {
    const std::string number = song.at("SongNumber");
    SCOPED_TRACE(number);
    const Json params{{"SongNumber", number}};
    char* escaped = curl_easy_escape(nullptr, params.dump().c_str(), 0);
    const test::Reply answer =
        test::Fetch(service.Url("/telnet"), std::string("VER=1.0&CMD=GET_SONGADDR&PARAMS=") + escaped);
    curl_free(escaped);
    ASSERT_EQ(answer.status, 200);
    const Json address = Json::parse(answer.body);
    EXPECT_EQ(address.at("Rights").at("RatedSpeed"), 0);
    const std::string url = address.at("FileUrl");
    EXPECT_EQ(test::Fetch(url, "", true).status, 200) << url;
    // A file of the root folder.
    const std::string prefix = service.Url("/");
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    EXPECT_GT(fs::file_size(fs::path(KORVELA_DEMO_ROOT) / url.substr(prefix.size())), 0u);
  }
}

[[maybe_unused]] auto* const kDisplay = testing::AddGlobalTestEnvironment(new test::WebTestEnvironment);

TEST(DemoPlay, OrdersInThePlayDatabasePlayOneAfterAnotherWithPictureAndSound) {
  const test::Demo demo = test::ReadDemo(KORVELA_DEMO_ROOT);
  ASSERT_GE(demo.songs.size(), 3u);
  const std::vector<DemoSong> queued(demo.songs.begin(), demo.songs.begin() + 3);

  test::TempDir folder, logs;
  test::CopyProgramFolder(folder.path());
  // The service on a port of its own.
  test::RefService service(KORVELA_DEMO_ROOT);
  test::LinkToService(folder.path(), service.Url(""));
  StoreOrders(folder.path(), queued);
  const fs::path wav = logs / "heard.wav";
  ::setenv("KORVELA_MEDIA_WAV", wav.c_str(), 1);
  ::unsetenv("KORVELA_MEDIA_HEADLESS");

  const fs::path log = logs / "korvela.log";
  test::Program program(folder.path(), log);
  ASSERT_TRUE(test::LogHas(log, "TMainForm.LoadEnd: local://", kStartMs)) << test::ReadFile(log);

  // In the middle of each song by what has been heard, the video shows that song.
  const fs::path shots = KORVELA_TEST_SHOTS_DIR;
  for (size_t k = 0; k < queued.size(); ++k) {
    SCOPED_TRACE("song " + std::to_string(k + 1) + ", " + queued[k].number);
    const double middle = (static_cast<double>(k) + 0.5) * demo.seconds;
    ASSERT_TRUE(PumpUntil([&] { return test::WavSeconds(wav) >= middle; }, k == 0 ? kStartMs : kSongWaitMs))
        << "heard " << test::WavSeconds(wav) << " s\n"
        << test::ReadFile(log);
    test::XPlace video;
    test::ScreenImage screen;
    auto share = [&](uint32_t rgb) {
      return test::ShareOfColour(screen, video.x, video.y, video.width, video.height, rgb, kColourTolerance);
    };
    // The song's own background fills much of the video window (the rest: its texts,
    // and bars where the window's shape differs from the picture's).
    const bool shown = PumpUntil(
        [&] {
          const auto hosts = test::MediaHostsOf(program.pid());
          if (hosts.size() != 1 || hosts[0].windowId.empty()) return false;
          video = test::PlaceOfXWindow(std::stoull(hosts[0].windowId));
          screen = test::CaptureScreen();
          return video.viewable && share(queued[k].background) > 0.2;
        },
        20000);
    test::SavePng(Cut(screen, video), shots / ("demo-song-" + std::to_string(k + 1) + ".png"));
    if (k == 0) test::SavePng(screen, shots / "demo-screen.png");
    EXPECT_TRUE(shown) << test::Describe(video) << ", background share " << share(queued[k].background);
    // Only the other queued songs could be showing instead; among thirty backgrounds,
    // the edges of one song's texts blend into colours near some unqueued song's.
    for (const DemoSong& other : queued) {
      if (other.number == queued[k].number) continue;
      EXPECT_LT(share(other.background), 0.01) << other.number;
    }
  }

  // Each song's time in the WAV output: its own vocal pitch, far above the others'.
  ASSERT_TRUE(PumpUntil([&] { return test::WavSeconds(wav) >= queued.size() * demo.seconds; }, kSongWaitMs))
      << "heard " << test::WavSeconds(wav) << " s";
  const test::WavAudio audio = test::ReadWav(wav);
  for (size_t k = 0; k < queued.size(); ++k) {
    SCOPED_TRACE("song " + std::to_string(k + 1) + ", " + queued[k].number);
    // Inside the song, clear of where one ends and the next begins.
    const double from = k * demo.seconds + 2, to = (k + 1) * demo.seconds - 2;
    const double own = test::TonePower(audio.left, audio.rate, queued[k].vocalHz, from, to);
    RecordProperty("VocalPower" + std::to_string(k + 1), std::to_string(own));
    EXPECT_GT(own, 1e-6);
    for (const DemoSong& other : demo.songs) {
      if (other.number == queued[k].number) continue;
      EXPECT_GT(own, 10 * test::TonePower(audio.left, audio.rate, other.vocalHz, from, to)) << other.number;
    }
  }
}

}  // namespace
}  // namespace korvela
