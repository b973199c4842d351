// The video on screen: the page's video element, the X window kept over it, the
// real media host drawing a clip of one colour into it, and the move to a
// second-screen window, judged from what the X server shows. Built once as is
// and once with GDK_SCALE=2, where every device length is twice the CSS one.
#include <gtest/gtest.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <stdlib.h>

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>

#include "fake_pointer.h"
#include "platform/main_thread.h"
#include "player/media_host_process.h"
#include "player/pp_player.h"
#include "shell/video_surface.h"
#include "support/temp_dir.h"
#include "support/web_harness.h"
#include "x_screen.h"

#ifndef KORVELA_TEST_SCALE
#define KORVELA_TEST_SCALE 1
#endif
#if KORVELA_TEST_SCALE == 2
#define KORVELA_VIDEO_SUITE VideoSurfaceAtScale2
#else
#define KORVELA_VIDEO_SUITE VideoSurface
#endif

namespace korvela {
namespace {

namespace fs = std::filesystem;
using test::RunJs;
using test::XPlace;

constexpr int kScale = KORVELA_TEST_SCALE;
constexpr uint32_t kGreen = 0x00ff00;
constexpr uint32_t kLong = 60000;  // a loaded machine decodes and scales in software

// GDK takes the scale when it opens the display, in the environment's set-up.
[[maybe_unused]] const bool kScaleSet = ::setenv("GDK_SCALE", std::to_string(kScale).c_str(), 1) == 0;
[[maybe_unused]] auto* const kDisplay = testing::AddGlobalTestEnvironment(new test::WebTestEnvironment);

const std::string kStyle = R"(<style>
  html, body { margin: 0; background: #303030; }
  body { height: 3000px; }
  #box { position: absolute; left: 40px; top: 60px; outline: 2px dashed #9a9a9a; }
  h1 { position: fixed; right: 40px; bottom: 20px; margin: 0; color: #9a9a9a; font: 24px sans-serif; }
  #v { display: block; width: 400px; height: 300px; }
</style>
<script>
  window.downOn = '';
  document.addEventListener('mousedown', function (e) { window.downOn = e.target.id || e.target.tagName; }, true);
</script>)";

const std::string kVideoPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\">" + kStyle +
    R"(</head><body><h1>main page</h1><div id="box"><embed id="v" type="application/x-ppapi-debug"></div>
<embed id="second" type="application/x-ppapi-debug" style="display:block;margin-top:380px;width:64px;height:48px">
</body></html>)";

const std::string kPlainPage = "<!DOCTYPE html><html><head><meta charset=\"utf-8\">" + kStyle +
                               R"(</head><body><h1>main page</h1><div id="box"></div></body></html>)";

fs::path ShotsFolder() { return KORVELA_TEST_SHOTS_DIR; }

std::string ShotName(const std::string& what) { return what + "-scale" + std::to_string(kScale) + ".png"; }

// A clip of one colour with a tone, made for the test.
bool MakeSolidClip(const fs::path& file, uint32_t rgb, int seconds) {
  char colour[16];
  std::snprintf(colour, sizeof colour, "0x%06x", rgb);
  const std::string d = std::to_string(seconds);
  const std::string video = std::string("color=c=") + colour + ":s=320x240:r=25:d=" + d;
  const std::string audio = "sine=f=440:r=48000:d=" + d;
  const char* argv[] = {"ffmpeg",      "-nostdin", "-v",    "error", "-y",          "-f",         "lavfi",      "-i",
                        video.c_str(), "-f",       "lavfi", "-i",    audio.c_str(), "-c:v",       "mpeg2video", "-q:v",
                        "2",           "-c:a",     "mp2",   "-f",    "mpegts",      file.c_str(), nullptr};
  gint status = -1;
  const gboolean ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                    nullptr, nullptr, &status, nullptr);
  return ran && g_spawn_check_wait_status(status, nullptr) && fs::exists(file);
}

// Seconds of sound the media host has written to its WAV file.
double HeardSeconds(const fs::path& wav) {
  std::error_code ec;
  const auto size = fs::file_size(wav, ec);
  return ec || size < 44 ? 0 : static_cast<double>(size - 44) / (48000 * 4);
}

// What a process's descriptor 0 is ("" when it has none).
std::string StandardInputOf(pid_t pid) {
  std::error_code ec;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/0", ec).string();
}

class KORVELA_VIDEO_SUITE : public testing::Test {
 protected:
  void OpenPage(const std::string& html) {
    test::WriteKxPage(folder / "ui" / "Index.kx", html);
    harness = std::make_unique<test::WebHarness>(folder.path());
    main = harness->OpenMainForm();
    ASSERT_NE(main, nullptr);
    surface = std::make_unique<TVideoSurface>(main->View());
    main->OnVideoRectChanged = [this](const TVideoRect& rect) { surface->SetPageRect(rect); };
    surface->SetPageRect(main->VideoRect());
    ASSERT_NE(surface->WindowId(), 0u);
  }

  void TearDown() override {
    player.reset();
    host.Stop();
    if (main) main->OnVideoRectChanged = nullptr;
    surface.reset();
    main.reset();
    harness.reset();
  }

  // The media host drawing into the video window; its sound goes to a WAV file.
  void StartHostAndPlay(const fs::path& clip) {
    ::unsetenv("KORVELA_MEDIA_HEADLESS");
    ::setenv("KORVELA_MEDIA_WAV", wav.c_str(), 1);
    ASSERT_TRUE(host.Start(KORVELA_CLIPWELL_PATH, surface->WindowId()));
    player = std::make_unique<TKxPPPlayer>();
    std::vector<bool> opened;
    player->OnOpenFile = [&opened](bool result) { opened.push_back(result); };
    ASSERT_NE(player->OpenFile(clip.string(), true), 0);
    ASSERT_TRUE(PumpUntil([&] { return !opened.empty(); }, kLong));
    player->OnOpenFile = nullptr;
    ASSERT_EQ(opened, std::vector<bool>{true});
  }

  // Where the page's element is on the screen, in device pixels, from the
  // page's own measure, the window's place, the zoom and the scale.
  XPlace ElementOnScreen(const std::string& id = "v") {
    const auto r = nlohmann::json::parse(
        RunJs(main->View(), "var r = document.getElementById('" + id +
                                "').getBoundingClientRect(); return [r.left, r.top, r.width, r.height];"),
        nullptr, false);
    if (!r.is_array() || r.size() != 4) return {};
    int originX = 0, originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(main->Window())), &originX, &originY);
    const double zoom = webkit_web_view_get_zoom_level(main->View());
    auto device = [&](double css, int origin) { return static_cast<int>(std::lround((origin + css * zoom) * kScale)); };
    const int left = device(r[0].get<double>(), originX), top = device(r[1].get<double>(), originY);
    return {true, left, top, device(r[0].get<double>() + r[2].get<double>(), originX) - left,
            device(r[1].get<double>() + r[3].get<double>(), originY) - top};
  }

  XPlace VideoPlace() const { return test::PlaceOfXWindow(surface->WindowId()); }

  // Waits until the video window stands at `expected`.
  ::testing::AssertionResult VideoComesTo(const XPlace& expected) {
    if (PumpUntil([&] { return VideoPlace() == expected; }, 10000)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "video window " << test::Describe(VideoPlace()) << ", expected "
                                         << test::Describe(expected);
  }

  // Waits until the video window stands over the element as the page measures it
  // now (the page may still be laying itself out after a change).
  ::testing::AssertionResult VideoComesOver(const std::string& id = "v") {
    XPlace expected;
    if (PumpUntil([&] { return VideoPlace() == (expected = ElementOnScreen(id)); }, 10000))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "video window " << test::Describe(VideoPlace()) << ", element at "
                                         << test::Describe(expected);
  }

  ::testing::AssertionResult VideoGoesAway() {
    if (PumpUntil([&] { return !VideoPlace().viewable; }, 10000)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "video window still " << test::Describe(VideoPlace());
  }

  // The inner part of a place (a margin of a tenth on each side), where the
  // picture shows whatever the letterboxing.
  static double GreenInside(const test::ScreenImage& screen, const XPlace& p) {
    return test::ShareOfColour(screen, p.x + p.width / 10, p.y + p.height / 10, p.width * 8 / 10, p.height * 8 / 10,
                               kGreen);
  }

  // Waits until the screen shows `inside` green and `outside` not, and returns that picture.
  test::ScreenImage WaitForPicture(const XPlace& inside, const XPlace* outside = nullptr) {
    test::ScreenImage screen;
    PumpUntil(
        [&] {
          screen = test::CaptureScreen();
          const bool shown = GreenInside(screen, inside) > 0.95;
          const bool goneElsewhere = outside == nullptr || GreenInside(screen, *outside) < 0.01;
          if (!(shown && goneElsewhere)) PumpFor(200);
          return shown && goneElsewhere;
        },
        kLong);
    return screen;
  }

  test::TempDir folder;
  fs::path wav = folder / "heard.wav";
  std::unique_ptr<test::WebHarness> harness;
  std::unique_ptr<TMainForm> main;
  std::unique_ptr<TVideoSurface> surface;
  TMediaHostProcess host;
  std::unique_ptr<TKxPPPlayer> player;
};

TEST_F(KORVELA_VIDEO_SUITE, FollowsTheVideoElementOfTheMainPage) {
  OpenPage(kVideoPage);
  ASSERT_TRUE(VideoComesOver());

  // Only the first element counts: the second one gets the video only once the first is gone.
  struct Step {
    const char* what;
    const char* script;
    const char* over;  // the element the video stands over, or none
  };
  const Step steps[] = {
      {"moved", "box.style.left = '300px'; box.style.top = '200px';", "v"},
      {"resized", "v.style.width = '320px'; v.style.height = '180px';", "v"},
      {"scrolled", "window.scrollTo(0, 120);", "v"},
      {"made invisible", "v.style.visibility = 'hidden';", nullptr},
      {"made visible", "v.style.visibility = '';", "v"},
      {"not displayed", "box.style.display = 'none';", nullptr},
      {"displayed", "box.style.display = '';", "v"},
      {"removed", "v.remove();", "second"},
      {"put back", "box.appendChild(v);", "v"},
      {"sized by the viewport", "v.style.width = '40vw'; v.style.height = '30vh';", "v"},
      {"moved by a transition", "box.style.transition = 'left 0.4s linear'; box.style.left = '420px';", "v"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    RunJs(main->View(), std::string("var box = document.getElementById('box');"
                                    "var v = window.theVideo || (window.theVideo = document.getElementById('v'));") +
                            step.script + " return 0;");
    if (step.over != nullptr) {
      EXPECT_TRUE(VideoComesOver(step.over));
    } else {
      EXPECT_TRUE(VideoGoesAway());
    }
  }

  // Zooming the page moves nothing in the page's own measure, only on the screen.
  webkit_web_view_set_zoom_level(main->View(), 1.5);
  EXPECT_TRUE(VideoComesOver()) << "zoomed";
  webkit_web_view_set_zoom_level(main->View(), 1.0);

  // A smaller window elsewhere: the element follows the window and its new viewport.
  main->ChangeSize(640, 400);
  ASSERT_TRUE(
      PumpUntil([&] { return gdk_window_get_width(gtk_widget_get_window(GTK_WIDGET(main->Window()))) == 640; }, 10000));
  EXPECT_TRUE(VideoComesOver()) << "window made smaller";

  // Clicks on the video go to the page's element beneath it: the video window takes
  // no input (an empty input shape), so the server hands them to the view below.
  const XPlace place = VideoPlace();
  ASSERT_TRUE(place.viewable);
  {
    Display* x11 = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    int count = -1, ordering = 0;
    XRectangle* input =
        XShapeGetRectangles(x11, static_cast<Window>(surface->WindowId()), ShapeInput, &count, &ordering);
    EXPECT_EQ(count, 0) << "the video window would take the page's clicks";
    if (input != nullptr) XFree(input);
  }

  // Another page without the element: no video.
  test::WriteKxPage(folder / "ui" / "Index.kx", kPlainPage);
  webkit_web_view_reload(main->View());
  EXPECT_TRUE(VideoGoesAway()) << "page without the element";
}

TEST_F(KORVELA_VIDEO_SUITE, PlaysIntoTheElementAndMovesToTheSecondScreen) {
  const fs::path clip = folder / "green.kxd";
  ASSERT_TRUE(MakeSolidClip(clip, kGreen, 60));
  OpenPage(kVideoPage);
  const XPlace element = ElementOnScreen();
  ASSERT_TRUE(VideoComesTo(element));
  StartHostAndPlay(clip);

  test::ScreenImage screen = WaitForPicture(element);
  test::SavePng(screen, ShotsFolder() / ShotName("video-in-page"));
  ASSERT_GT(GreenInside(screen, element), 0.95) << "the element's area shows no video";
  // Making its picture output left the host's descriptors alone: a stray close of
  // descriptor 0 would later hit a song file or the X connection.
  EXPECT_EQ(StandardInputOf(host.Pid()), "/dev/null");

  // A plain window stands in for the second-screen window, beside the element.
  GtkWidget* second = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(second), FALSE);
  gtk_window_move(GTK_WINDOW(second), 560, 300);
  gtk_window_set_default_size(GTK_WINDOW(second), 360, 220);
  gtk_widget_show(second);
  const XPlace secondPlace{true, 560 * kScale, 300 * kScale, 360 * kScale, 220 * kScale};
  ASSERT_TRUE(PumpUntil([&] { return test::PlaceOfXWindow(test::XidOfToplevel(second)) == secondPlace; }, 10000))
      << test::Describe(test::PlaceOfXWindow(test::XidOfToplevel(second)));

  surface->MoveVideoTo(second);
  EXPECT_FALSE(surface->OnMainPage());
  EXPECT_TRUE(VideoComesTo(secondPlace));
  screen = WaitForPicture(secondPlace, &element);
  test::SavePng(screen, ShotsFolder() / ShotName("video-on-second-screen"));
  EXPECT_GT(GreenInside(screen, secondPlace), 0.95) << "the second screen shows no video";
  EXPECT_LT(GreenInside(screen, element), 0.01) << "the element's area still shows the video";

  // The page moving its element meanwhile does not take the video back.
  RunJs(main->View(), "document.getElementById('box').style.left = '60px'; return 0;");
  PumpFor(500);
  EXPECT_EQ(VideoPlace(), secondPlace);

  // The second screen closes: the video is back over the element, where it is now.
  gtk_widget_hide(second);
  surface->ReturnVideoToMainPage();
  const XPlace moved = ElementOnScreen();
  EXPECT_TRUE(VideoComesTo(moved));
  screen = WaitForPicture(moved);
  test::SavePng(screen, ShotsFolder() / ShotName("video-back-in-page"));
  EXPECT_GT(GreenInside(screen, moved), 0.95) << "the video did not come back to the page";

  // Going to a window that is then destroyed also gives the video back.
  surface->MoveVideoTo(second);
  gtk_widget_show(second);
  EXPECT_TRUE(VideoComesTo(secondPlace));
  gtk_widget_destroy(second);
  EXPECT_TRUE(surface->OnMainPage());
  EXPECT_TRUE(VideoComesTo(moved));
  EXPECT_GT(HeardSeconds(wav), 0) << "no sound was played";
  EXPECT_EQ(StandardInputOf(host.Pid()), "/dev/null");
}

TEST_F(KORVELA_VIDEO_SUITE, APageWithoutTheElementPlaysSoundOnly) {
  const fs::path clip = folder / "green.kxd";
  ASSERT_TRUE(MakeSolidClip(clip, kGreen, 60));
  OpenPage(kPlainPage);
  StartHostAndPlay(clip);
  ASSERT_TRUE(PumpUntil([&] { return HeardSeconds(wav) >= 1.5; }, kLong)) << "no sound was played";

  EXPECT_FALSE(VideoPlace().viewable);
  test::ScreenImage screen = test::CaptureScreen();
  test::SavePng(screen, ShotsFolder() / ShotName("sound-only"));
  EXPECT_EQ(test::ShareOfColour(screen, 0, 0, screen.width, screen.height, kGreen), 0) << "video on the screen";

  // An element that the page adds later gets the video.
  RunJs(main->View(), R"(var v = document.createElement('embed');
    v.id = 'v'; v.type = 'application/x-ppapi-debug';
    document.getElementById('box').appendChild(v); return 0;)");
  const XPlace element = ElementOnScreen();
  ASSERT_TRUE(VideoComesTo(element));
  screen = WaitForPicture(element);
  EXPECT_GT(GreenInside(screen, element), 0.95) << "the added element shows no video";
}

}  // namespace
}  // namespace korvela
