/*
 * Checks four separate shell rules: where a resized window goes, how key values become virtual key
 * codes and which of them reach the shortcuts, how a page rectangle becomes device pixels, and
 * when a pending update starts the updater. The first three are direct calls with fixed inputs and
 * results. The last one works on real files in a temporary folder and starts a small recording
 * program, so its steps depend on each other's order.
 */
#include <gdk/gdkkeysyms.h>
#include <glib.h>
#include <gtest/gtest.h>

#include "shell/change_size.h"
#include "shell/pending_update.h"
#include "shell/video_rect.h"
#include "shell/virtual_keys.h"
#include "support/temp_dir.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;

TEST(ChangeSize, PlacesTheWindowOnMonitorZero) {
  // Monitor 0 is 1920 x 1080; the window stands at (5, 6).
  const WindowPoint none{-1, -1}, here{5, 6};
  // `history` is the remembered position, with {-1, -1} for none, and `after` is the one to
  // remember next. That is the window's present place when it covers the monitor, otherwise the
  // corner of the new rectangle.
  struct Case {
    int w, h;
    WindowPoint history;
    bool cover;
    WindowRect rect;
    WindowPoint after;
  };
  // A zero size, or one that reaches the monitor's full width or height, covers the monitor.
  // Otherwise a margin of 10 is kept at the right and bottom: for 400x300 the largest left is 1920
  // - 400 - 10 = 1510 and the largest top 1080 - 300 - 10 = 770, so a remembered (1520, 780) is
  // pulled back to (1510, 770).
  const Case cases[] = {
      {0, 0, none, true, {}, here},
      {1920, 300, {100, 100}, true, {}, here},
      {400, 1080, none, true, {}, here},
      {400, 300, none, false, {1510, 10, 400, 300}, {1510, 10}},
      {400, 300, {100, 200}, false, {100, 200, 400, 300}, {100, 200}},
      {400, 300, {1600, 200}, false, {1510, 200, 400, 300}, {1510, 200}},
      {400, 300, {100, 900}, false, {100, 770, 400, 300}, {100, 770}},
      {400, 300, {1520, 780}, false, {1510, 770, 400, 300}, {1510, 770}},
  };
  for (const Case& c : cases) {
    const ChangeSizePlan plan = PlanChangeSize(c.w, c.h, 1920, 1080, c.history, here);
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(plan.coverMonitor, c.cover);
    EXPECT_EQ(plan.historyPos.x, c.after.x);
    EXPECT_EQ(plan.historyPos.y, c.after.y);
    // The covering rows leave `rect` empty as a filler, so it is compared only for placed windows.
    if (!c.cover) {
      EXPECT_EQ(plan.rect.left, c.rect.left);
      EXPECT_EQ(plan.rect.top, c.rect.top);
      EXPECT_EQ(plan.rect.width, c.rect.width);
      EXPECT_EQ(plan.rect.height, c.rect.height);
    }
  }
}

TEST(VirtualKeys, MapKeysAndFilterEditableFields) {
  // Both letter cases give the capital's code, both Enter keys give 13, and a key without a
  // mapping gives 0.
  const std::pair<unsigned, int> keys[] = {
      {GDK_KEY_a, 'A'},           {GDK_KEY_R, 'R'},      {GDK_KEY_0, '0'},           {GDK_KEY_9, '9'},
      {GDK_KEY_F1, 112},          {GDK_KEY_F12, 123},    {GDK_KEY_Left, 37},         {GDK_KEY_Down, 40},
      {GDK_KEY_KP_Multiply, 106}, {GDK_KEY_KP_Add, 107}, {GDK_KEY_KP_Subtract, 109}, {GDK_KEY_KP_Divide, 111},
      {GDK_KEY_KP_5, 101},        {GDK_KEY_space, 32},   {GDK_KEY_Return, 13},       {GDK_KEY_KP_Enter, 13},
      {GDK_KEY_Escape, 27},       {GDK_KEY_Delete, 46},  {GDK_KEY_minus, 189},       {GDK_KEY_dead_acute, 0},
  };
  for (const auto& [keyval, vk] : keys) EXPECT_EQ(VirtualKeyFromKeyval(keyval), vk) << keyval;
  // The three flags add up as bits: the middle one is worth 2, the outer two together 5.
  EXPECT_EQ(ModifierCode(true, false, true), 5);
  EXPECT_EQ(ModifierCode(false, true, false), 2);
  // In a text field only Alt alone, Ctrl alone, Enter and F1-F12 pass.
  EXPECT_TRUE(KeyReachesShortcuts(4, 'R', true));
  EXPECT_TRUE(KeyReachesShortcuts(2, 'X', true));
  EXPECT_FALSE(KeyReachesShortcuts(0, 32, true));
  // 5 is 4 with 1 added, so the modifier no longer stands alone and the key is held back.
  EXPECT_FALSE(KeyReachesShortcuts(5, 'R', true));
  // 113 is F2, as F1 is 112.
  EXPECT_TRUE(KeyReachesShortcuts(0, 113, true));
  EXPECT_TRUE(KeyReachesShortcuts(1, 13, true));
  // The same space key that a text field holds back passes outside one.
  EXPECT_TRUE(KeyReachesShortcuts(0, 32, false));
}

TEST(VideoRect, PlacesTheVideoInDevicePixels) {
  struct Case {
    const char* what;
    TVideoRect css;
    double zoom;
    // The view's offset counts before the scale: with offset 5 and scale 2, a left edge of 40
    // lands at (40 + 5) * 2 = 90.
    int viewX, viewY, scale;
    TDeviceRect device;
  };
  // In "fractional edges" the left edge 10.4 rounds to 10 and the right edge 110.6 to 111, so the
  // width is 101 although 100.2 alone would round to 100. A width of 0.2 puts both edges on 40,
  // which leaves nothing to show and gives the empty rectangle.
  const Case cases[] = {
      {"plain", {40, 60, 400, 300}, 1, 0, 0, 1, {40, 60, 400, 300}},
      {"view inside the window", {40, 60, 400, 300}, 1, 5, 7, 1, {45, 67, 400, 300}},
      {"twice the scale", {40, 60, 400, 300}, 1, 5, 7, 2, {90, 134, 800, 600}},
      {"zoomed", {40, 60, 400, 300}, 1.5, 0, 0, 1, {60, 90, 600, 450}},
      {"zoomed at twice the scale", {10, 10, 100, 50}, 1.25, 0, 0, 2, {25, 25, 250, 125}},
      // Each edge is rounded on its own: the width is what lies between them.
      {"fractional edges", {10.4, 20.6, 100.2, 50.2}, 1, 0, 0, 1, {10, 21, 101, 50}},
      {"fractional at twice the scale", {10.3, 20.3, 100.1, 50.1}, 1, 0, 0, 2, {21, 41, 200, 100}},
      {"scrolled partly out", {40, -100, 400, 300}, 1, 0, 0, 1, {40, -100, 400, 300}},
      {"empty", {40, 60, 0, 300}, 1, 0, 0, 1, {}},
      {"negative size", {40, 60, 400, -1}, 1, 0, 0, 1, {}},
      {"thinner than half a pixel", {40, 60, 0.2, 300}, 1, 0, 0, 1, {}},
      {"no zoom", {40, 60, 400, 300}, 0, 0, 0, 1, {}},
  };
  for (const Case& c : cases) {
    const TDeviceRect d = VideoDeviceRect(c.css, c.zoom, c.viewX, c.viewY, c.scale);
    EXPECT_EQ(d, c.device) << c.what << ": " << d.width << "x" << d.height << "+" << d.x << "+" << d.y;
  }
  EXPECT_TRUE(TVideoRect{}.IsEmpty());
  EXPECT_FALSE((TVideoRect{0, 0, 1, 1}.IsEmpty()));
}

class PendingUpdate : public testing::Test {
 protected:
  void SetUp() override {
    // A stand-in update program that records how it was started.
    test::WriteArgumentRecorder(folder / "updater", "updater.args");
    test::WriteFile(folder / "update.xml", "<update/>");
  }
  bool Check(const std::string& ini) {
    // An empty text writes nothing and leaves an earlier update.ini in place, so it stands for a
    // missing file only in the first call.
    if (!ini.empty()) test::WriteFile(folder / "update.ini", ini);
    return CheckPendingUpdate(folder.path(), folder / "korvela");
  }
  std::string Args() {
    // The updater runs as its own process, so its record may appear late; this waits up to 500
    // times 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && !fs::exists(folder / "updater.args"); ++i) g_usleep(10000);
    return test::ReadFile(folder / "updater.args");
  }
  test::TempDir folder;
};

// The refusals come first because the record file, once written, would stay in the folder. Each
// one lacks a single thing: the ini file, State=2, an existing info file or the InfoFile entry.
TEST_F(PendingUpdate, StartsTheUpdaterOnlyForADownloadedUpdate) {
  EXPECT_FALSE(Check(""));  // no update.ini
  EXPECT_FALSE(Check("[Update]\nState=1\nInfoFile=update.xml\n"));
  EXPECT_FALSE(Check("[Update]\nState=2\nInfoFile=missing.xml\n"));
  EXPECT_FALSE(Check("[Update]\nState=2\n"));
  EXPECT_FALSE(fs::exists(folder / "updater.args"));
  EXPECT_TRUE(Check("[Update]\nState=2\nInfoFile=update.xml\n"));
  EXPECT_EQ(Args(), (folder / "korvela").string() + "\n/w\n");
}

}  // namespace
}  // namespace korvela
