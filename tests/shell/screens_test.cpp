// Monitors, the display topology, the second-screen window and the pointer
// confinement on a real X server with two XRandR outputs (Xorg, dummy driver).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/main_thread.h"
#include "player/lum_screen.h"
#include "player/second_screen.h"
#include "shell/gdk_screen_backend.h"
#include "shell/sub_video_form.h"
#include "shell/video_surface.h"
#include "shell/xrandr_layout.h"
#include "state/run_infos.h"
#include "support/temp_dir.h"
#include "support/web_harness.h"
#include "fake_pointer.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;
using test::TwoMonitorTestEnvironment;

[[maybe_unused]] auto* const kDisplay = testing::AddGlobalTestEnvironment(new TwoMonitorTestEnvironment);

const test::TwoMonitorDisplay& Server() { return TwoMonitorTestEnvironment::Display(); }

std::string Describe(const TRect& r) {
  return std::to_string(r.Width()) + "x" + std::to_string(r.Height()) + "+" + std::to_string(r.Left) + "+" +
         std::to_string(r.Top);
}

// The monitor list as text: "1920x1080+0+0*" with * for the primary one.
std::string Describe(const TLumScreen& screen) {
  std::string text;
  for (int i = 0; i < static_cast<int>(screen.Monitors().size()); ++i) {
    const TLumMonitor* m = screen.GetMonitor(i);
    if (!text.empty()) text += " ";
    text += Describe(m->BoundsRect()) + (m->Primary() ? "*" : "");
  }
  return text;
}

bool WaitForMonitors(const TLumScreen& screen, const std::string& expected) {
  return PumpUntil([&] { return Describe(screen) == expected; }, 30000);
}

TRect WindowRect(GtkWindow* window) {
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window));
  if (w == nullptr) return {};
  int x = 0, y = 0;
  gdk_window_get_origin(w, &x, &y);
  return RectOfSize(x, y, gdk_window_get_width(w), gdk_window_get_height(w));
}

// The events that are not about one monitor's geometry (which also moves as the
// desktop grows and shrinks).
std::vector<std::string> WithoutChanges(const std::vector<std::string>& events) {
  std::vector<std::string> kept;
  for (const std::string& e : events)
    if (e.rfind("changed", 0) != 0) kept.push_back(e);
  return kept;
}

class Monitors : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Server().Reset());
    screen = std::make_unique<TLumScreen>(std::make_unique<TGdkScreenBackend>(gdk_display_get_default()));
    ASSERT_TRUE(WaitForMonitors(*screen, "1920x1080+0+0*")) << Describe(*screen);
  }
  std::unique_ptr<TLumScreen> screen;
};

TEST_F(Monitors, FollowTheServersOutputsWithTheirEvents) {
  std::vector<std::string> events;
  screen->OnMonitorArrival = [&](TLumScreen& s) { events.push_back("arrival " + std::to_string(s.MonitorCount())); };
  screen->OnMonitorChanged = [&](TLumScreen& s) { events.push_back("changed " + std::to_string(s.MonitorCount())); };
  screen->OnMonitorRemove = [&](TLumScreen& s) { events.push_back("remove " + std::to_string(s.MonitorCount())); };
  screen->OnDisplayChanged = [&](TLumScreen& s) { events.push_back("display " + std::to_string(s.MonitorCount())); };

  // A second monitor is plugged in and switched on.
  ASSERT_TRUE(Server().ConnectSecond("1280x720"));
  ASSERT_TRUE(WaitForMonitors(*screen, "1920x1080+0+0* 1280x720+1920+0")) << Describe(*screen);
  ASSERT_TRUE(PumpUntil([&] { return !events.empty() && events.back() == "display 2"; }, 10000));
  EXPECT_EQ(WithoutChanges(events), (std::vector<std::string>{"arrival 2", "display 2"}));
  EXPECT_EQ(screen->PrimaryMonitorIndex(), 0);
  EXPECT_EQ(screen->SlaveryMonitorIndex(), 1);
  const TLumMonitor* second = screen->GetMonitor(1);
  EXPECT_NE(second->Handle(), screen->GetMonitor(0)->Handle());
  EXPECT_EQ(second->WorkareaRect(), second->BoundsRect());  // no panels on this desktop
  EXPECT_EQ(second->PixelsPerInch(), 96);
  const auto env = nlohmann::json::parse(EnvInfosToJson(*screen));
  EXPECT_EQ(env["MonitorCount"], "2");
  EXPECT_EQ(env["Resolution"], "1920*1080;1280*720");

  // Its resolution changes.
  events.clear();
  ASSERT_TRUE(Server().Xrandr({"--output", "DUMMY1", "--mode", "1024x768"}) ||
              (Server().Xrandr({"--addmode", "DUMMY1", "1024x768"}) &&
               Server().Xrandr({"--output", "DUMMY1", "--mode", "1024x768"})));
  ASSERT_TRUE(WaitForMonitors(*screen, "1920x1080+0+0* 1024x768+1920+0")) << Describe(*screen);
  ASSERT_TRUE(PumpUntil([&] { return !events.empty() && events.back() == "display 2"; }, 10000));
  EXPECT_EQ(WithoutChanges(events), (std::vector<std::string>{"display 2"}));
  EXPECT_NE(std::find(events.begin(), events.end(), "changed 2"), events.end());

  // It is switched off.
  events.clear();
  ASSERT_TRUE(Server().SwitchOffSecond());
  ASSERT_TRUE(WaitForMonitors(*screen, "1920x1080+0+0*")) << Describe(*screen);
  ASSERT_TRUE(PumpUntil([&] { return !events.empty() && events.back() == "display 1"; }, 10000));
  EXPECT_EQ(WithoutChanges(events), (std::vector<std::string>{"remove 1", "display 1"}));
  EXPECT_EQ(screen->SlaveryMonitorIndex(), -1);
}

TEST_F(Monitors, SetMultiMonitorSwitchesTheOutputsAndListsTheResult) {
  ASSERT_TRUE(Server().ConnectSecond("1280x720"));
  ASSERT_TRUE(WaitForMonitors(*screen, "1920x1080+0+0* 1280x720+1920+0")) << Describe(*screen);
  const uintptr_t dummy0 = screen->GetMonitor(0)->Handle();
  // One step after the other, each from where the last one left the desktop; the
  // list is read right after the call returns.
  struct Step {
    int mode;
    int result;
    const char* monitors;
    bool dummy0First;  // the first monitor listed is DUMMY0
    size_t outputsOn;  // as the server counts them
  } steps[] = {
      // Mirrored outputs are one monitor of the desktop.
      {smClone, smrOk, "1920x1080+0+0*", true, 2},
      {smInternal, smrOk, "1920x1080+0+0*", true, 1},
      // Off outputs come on in their preferred mode, right of the primary.
      {smExtend, smrOk, "1920x1080+0+0* 1920x1080+1920+0", true, 2},
      {smExternal, smrOk, "1920x1080+0+0*", false, 1},
      // The server lists the primary monitor first.
      {smExtend, smrOk, "1920x1080+0+0* 1920x1080+1920+0", false, 2},
      {smInternal, smrOk, "1920x1080+0+0*", true, 1},
      {3, smrBadMode, "1920x1080+0+0*", true, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE("mode " + std::to_string(step.mode));
    EXPECT_EQ(screen->SetMultiMonitor(step.mode), step.result);
    EXPECT_EQ(Describe(*screen), step.monitors);
    EXPECT_EQ(screen->GetMonitor(0)->Handle() == dummy0, step.dummy0First);
    EXPECT_EQ(ServerMonitors(gdk_display_get_default()).size(), step.outputsOn);
  }
}

constexpr const char* kMainPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin:0;background:#fff"><h1>Korvela</h1></body></html>)";
// Paints no background of its own, so the window's red shows around its white box.
constexpr const char* kVideoPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin:0"><div style="position:absolute;left:40px;top:40px;width:400px;height:200px;background:#fff;
font:bold 60px sans-serif;color:#000;text-align:center;line-height:200px">Video</div></body></html>)";

bool IsRed(const guchar* p) { return p[0] == 255 && p[1] == 0 && p[2] == 0; }
bool IsWhite(const guchar* p) { return p[0] > 230 && p[1] > 230 && p[2] > 230; }
bool IsBlack(const guchar* p) { return p[0] < 16 && p[1] < 16 && p[2] < 16; }

// Saves the whole desktop to `file` and answers whether the pixel at (x, y) is red.
bool SaveDesktopAndCheckRed(const fs::path& file, int x, int y) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (shot == nullptr) return false;
  fs::create_directories(file.parent_path());
  gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr);
  const guchar* pixel =
      gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) + x * gdk_pixbuf_get_n_channels(shot);
  const bool red = IsRed(pixel);
  g_object_unref(shot);
  return red;
}

bool PixelIs(int x, int y, bool (*test)(const guchar*)) {
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
  if (shot == nullptr) return false;
  const bool result = test(gdk_pixbuf_get_pixels(shot));
  g_object_unref(shot);
  return result;
}

class SecondScreenOnX : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Server().Reset());
    test::WriteKxPage(folder.path() / "ui" / "Index.kx", kMainPage);
    test::WriteKxPage(folder.path() / "ui" / "Video.kx", kVideoPage);
    harness = std::make_unique<test::WebHarness>(folder.path());
    screen = LumScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(WaitForMonitors(*screen, "1920x1080+0+0*")) << Describe(*screen);
    MakeSecondScreen();
  }
  void MakeSecondScreen() {
    second =
        std::make_unique<TSecondScreen>(*screen, SubVideoFactory(harness->browser(), [this] { return video.get(); }));
    second->OnProjectionChanged = [this](int status) { projections.push_back(status); };
    projections.clear();
  }
  void TearDown() override {
    second.reset();
    video.reset();
    harness.reset();
  }
  TSubVideoForm* Form() const { return dynamic_cast<TSubVideoForm*>(second->SubVideoForm()); }
  bool Visible() const { return Form() != nullptr && gtk_widget_get_visible(GTK_WIDGET(Form()->Window())); }

  test::TempDir folder;
  std::unique_ptr<test::WebHarness> harness;
  TLumScreen* screen = nullptr;
  std::unique_ptr<TSecondScreen> second;
  std::unique_ptr<TVideoSurface> video;
  std::vector<int> projections;
};

TEST_F(SecondScreenOnX, TheVideoWindowOpensOnTheSecondMonitorAndClosesWhenItGoes) {
  auto main = harness->OpenMainForm();
  ASSERT_TRUE(Server().ConnectSecond("1920x1080"));
  // The monitor events open the window as soon as the second monitor is there.
  ASSERT_TRUE(PumpUntil([&] { return Visible(); }, 30000)) << Describe(*screen);
  EXPECT_EQ(Describe(*screen), "1920x1080+0+0* 1920x1080+1920+0");
  ASSERT_FALSE(projections.empty());
  EXPECT_EQ(projections.back(), 1);

  projections.clear();
  EXPECT_EQ(second->OpenSubVideo(), 1);
  EXPECT_EQ(projections, std::vector<int>{1});
  TSubVideoForm* form = Form();
  ASSERT_NE(form, nullptr);
  EXPECT_STREQ(gtk_window_get_title(form->Window()), "SubVideoForm");
  EXPECT_EQ(form->WindowName(), "Video");
  EXPECT_EQ(SecondScreenWindow(), form);
  ASSERT_TRUE(PumpUntil([&] { return WindowRect(form->Window()) == RectOfSize(1920, 0, 1920, 1080); }, 30000))
      << Describe(WindowRect(form->Window()));
  EXPECT_EQ(WindowRect(main->Window()), RectOfSize(0, 0, 1920, 1080));
  ASSERT_TRUE(
      PumpUntil([&] { return test::RunJs(form->View(), "return document.readyState;") == "\"complete\""; }, 30000));

  // The page paints its box and no background: the window's red fills the rest of
  // the second monitor. The main page is white.
  ASSERT_TRUE(PumpUntil([&] { return PixelIs(1920 + 60, 60, IsWhite) && PixelIs(960, 900, IsWhite); }, 30000));
  EXPECT_TRUE(PixelIs(1920 + 960, 900, IsRed));
  EXPECT_TRUE(SaveDesktopAndCheckRed(fs::path(KORVELA_TEST_SHOTS_DIR) / "two_monitor_video.png", 1920 + 960, 900));

  // The video, made after the window showed (as at start-up), moves in and fills it.
  video = std::make_unique<TVideoSurface>(main->View());
  form->TakeVideo();
  EXPECT_FALSE(video->OnMainPage());
  ASSERT_TRUE(PumpUntil([&] { return PixelIs(1920 + 60, 60, IsBlack) && PixelIs(1920 + 960, 900, IsBlack); }, 30000));

  // Closing the window only hides it; the same window shows again.
  gtk_window_close(form->Window());
  ASSERT_TRUE(PumpUntil([&] { return !Visible(); }, 10000));
  EXPECT_TRUE(video->OnMainPage());
  EXPECT_EQ(second->OpenSubVideo(), 1);
  EXPECT_EQ(Form(), form);
  EXPECT_TRUE(Visible());
  EXPECT_FALSE(video->OnMainPage());

  // The second monitor goes: the window closes and the page hears of one monitor.
  projections.clear();
  ASSERT_TRUE(Server().SwitchOffSecond());
  ASSERT_TRUE(PumpUntil([&] { return !Visible() && !projections.empty() && projections.back() == -1; }, 30000))
      << Describe(*screen);
  EXPECT_EQ(Describe(*screen), "1920x1080+0+0*");
  EXPECT_TRUE(video->OnMainPage());
  EXPECT_EQ(Form(), form);  // kept for the next time
  EXPECT_EQ(second->CloseSubVideo(), 1);
  EXPECT_EQ(projections.back(), -1);
}

TEST_F(SecondScreenOnX, ExtendingSwitchesOnAConnectedOutputThatIsOffAndOpensTheWindow) {
  // A television is plugged in but not in use (the second screen starts afterwards).
  second.reset();
  ASSERT_TRUE(Server().ConnectSecond("1280x720"));
  ASSERT_TRUE(WaitForMonitors(*screen, "1920x1080+0+0* 1280x720+1920+0")) << Describe(*screen);
  ASSERT_TRUE(Server().SwitchOffSecond());
  ASSERT_TRUE(WaitForMonitors(*screen, "1920x1080+0+0*")) << Describe(*screen);
  PumpFor(300);
  MakeSecondScreen();

  // The open extends the desktop and has the window shown before it returns.
  EXPECT_EQ(second->OpenSubVideo(), 1);
  EXPECT_EQ(Describe(*screen), "1920x1080+0+0* 1920x1080+1920+0");
  ASSERT_FALSE(projections.empty());
  EXPECT_EQ(projections.back(), 1);
  for (int status : projections) EXPECT_EQ(status, 1);
  ASSERT_NE(Form(), nullptr);
  EXPECT_TRUE(Visible());
  EXPECT_TRUE(PumpUntil([&] { return WindowRect(Form()->Window()) == RectOfSize(1920, 0, 1920, 1080); }, 30000))
      << Describe(WindowRect(Form()->Window()));
}

// The desktop's backend, with the topology requests and their results written down.
class RecordingBackend : public TGdkScreenBackend {
 public:
  using TGdkScreenBackend::TGdkScreenBackend;
  int SetTopology(int screenMode) override {
    const int result = TGdkScreenBackend::SetTopology(screenMode);
    calls.push_back(std::to_string(screenMode) + " -> " + std::to_string(result));
    return result;
  }
  std::vector<std::string> calls;
};

TEST(SecondScreenAlone, OneMonitorAsksToExtendAndReportsOnlyOneMonitor) {
  // A server whose second output was never plugged in: there is nothing to extend to.
  test::TwoMonitorDisplay fresh;
  GdkDisplay* display = gdk_display_open(fresh.name().c_str());
  ASSERT_NE(display, nullptr);
  {
    auto backend = std::make_unique<RecordingBackend>(display);
    RecordingBackend* recording = backend.get();
    TLumScreen screen(std::move(backend));
    ASSERT_EQ(Describe(screen), "1920x1080+0+0*");
    int made = 0;
    std::vector<int> projections;
    TSecondScreen second(screen, [&]() -> std::unique_ptr<ISubVideoWindow> {
      ++made;
      return nullptr;
    });
    second.OnProjectionChanged = [&](int status) { projections.push_back(status); };
    EXPECT_EQ(second.OpenSubVideo(), 0);
    EXPECT_EQ(projections, std::vector<int>{-1});
    EXPECT_EQ(made, 0);
    EXPECT_EQ(screen.MonitorCount(), 1);
    EXPECT_EQ(recording->calls, std::vector<std::string>{"4 -> 3"});  // extend: no output to switch on
  }
  gdk_display_close(display);
}

class PointerConfinement : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Server().ConnectSecond("1920x1080"));
    screen = std::make_unique<TLumScreen>(std::make_unique<TGdkScreenBackend>(gdk_display_get_default()));
    ASSERT_TRUE(WaitForMonitors(*screen, "1920x1080+0+0* 1920x1080+1920+0")) << Describe(*screen);
  }
  void TearDown() override {
    if (screen) screen->ReleaseCursor();
  }
  // Puts the pointer at (x, y), then moves it by (dx, dy) as a mouse would.
  static test::PointerPoint MoveFrom(int x, int y, int dx, int dy) {
    test::FakePointerEvent(x, y, 0, false);
    test::FakeRelativeMotion(dx, dy);
    return test::PointerPosition();
  }
  std::unique_ptr<TLumScreen> screen;
};

TEST_F(PointerConfinement, BarriersKeepThePointerOnThePrimaryMonitorUntilReleased) {
  // Free before: the pointer crosses to the second monitor.
  EXPECT_EQ(MoveFrom(1900, 500, 300, 0).x, 2200);

  // A pointer outside is brought in when the confinement starts.
  test::FakePointerEvent(2500, 500, 0, false);
  screen->ConfineCursorToPrimary();
  EXPECT_EQ(test::PointerPosition().x, 1919);
  EXPECT_EQ(test::PointerPosition().y, 500);

  struct Case {
    int x, y, dx, dy;
    int endX, endY;
  } cases[] = {
      {1900, 500, 300, 0, 1919, 500},      // right edge, towards the second monitor
      {1900, 1000, 300, 300, 1919, 1079},  // the corner
      {20, 500, -300, 0, 0, 500},          // left edge
      {500, 20, 0, -300, 500, 0},          // top edge
      {500, 1060, 0, 300, 500, 1079},      // bottom edge
      {100, 100, 50, 50, 150, 150},        // inside: free
  };
  for (const Case& c : cases) {
    const test::PointerPoint end = MoveFrom(c.x, c.y, c.dx, c.dy);
    EXPECT_EQ(end.x, c.endX) << c.x << "," << c.y << " by " << c.dx << "," << c.dy;
    EXPECT_EQ(end.y, c.endY) << c.x << "," << c.y << " by " << c.dx << "," << c.dy;
  }
  // Confining again to the same monitor changes nothing.
  screen->ConfineCursorToPrimary();
  EXPECT_EQ(MoveFrom(1900, 500, 300, 0).x, 1919);

  screen->ReleaseCursor();
  EXPECT_EQ(MoveFrom(1900, 500, 300, 0).x, 2200);
}

TEST_F(PointerConfinement, TheMainWindowConfinesWhenItPaintsAndReleasesWhenItCloses) {
  screen.reset();  // the harness's own screen object serves the windows
  test::TempDir folder;
  test::WriteKxPage(folder.path() / "ui" / "Index.kx", kMainPage);
  auto harness = std::make_unique<test::WebHarness>(folder.path());
  auto main = harness->OpenMainForm();
  ASSERT_TRUE(PumpUntil([&] { return MoveFrom(1900, 500, 300, 0).x == 1919; }, 30000));
  main.reset();
  EXPECT_EQ(MoveFrom(1900, 500, 300, 0).x, 2200);
}

}  // namespace
}  // namespace korvela
