// The caption the media host draws over the picture, judged from what the X
// server shows of the host's window: a clip of one colour, and light text on a
// darker box in the lower left while a caption is set.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <memory>

#include "platform/main_thread.h"
#include "player/media_host_process.h"
#include "player/pp_player.h"
#include "player/wav_probe.h"
#include "support/temp_dir.h"
#include "support/web_harness.h"
#include "x_screen.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kLong = 60000;  // a loaded machine decodes and scales in software
constexpr uint32_t kBlue = 0x2050a0;
constexpr int kWidth = 640, kHeight = 360;

// The part of the screen a window covers.
test::ScreenImage Crop(const test::ScreenImage& screen, const test::XPlace& place) {
  test::ScreenImage part;
  part.width = place.width;
  part.height = place.height;
  for (int y = 0; y < place.height; ++y)
    for (int x = 0; x < place.width; ++x) part.pixels.push_back(screen.At(place.x + x, place.y + y));
  return part;
}

// Pixels as light as text (every channel above 200) in the rows from `top` down.
int LightPixels(const test::ScreenImage& image, int top) {
  int light = 0;
  for (int y = top; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint32_t p = image.At(x, y);
      light += ((p >> 16) & 0xff) > 200 && ((p >> 8) & 0xff) > 200 && (p & 0xff) > 200 ? 1 : 0;
    }
  return light;
}

// The shell tests' display and GTK, with their leak suppressions of the GUI libraries.
[[maybe_unused]] auto* const kDisplay = testing::AddGlobalTestEnvironment(new test::WebTestEnvironment);

class ClipwellCaption : public testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("KORVELA_MEDIA_HEADLESS");
    ::setenv("KORVELA_MEDIA_WAV", (dir / "heard.wav").c_str(), 1);
    ASSERT_TRUE(test::MakeSolidClip(clip, 60, kBlue, 440));
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
    gtk_window_move(GTK_WINDOW(window), 40, 40);
    gtk_widget_show_all(window);
    xid = test::XidOfToplevel(window);
    ASSERT_NE(xid, 0u);
    ASSERT_TRUE(PumpUntil([&] { return test::PlaceOfXWindow(xid).viewable; }, kLong));
    ASSERT_TRUE(host.Start(KORVELA_CLIPWELL_PATH, xid));
    player = std::make_unique<TKxPPPlayer>();
    player->OnOpenFile = [this](bool r) { opened.push_back(r); };
  }
  void TearDown() override {
    player.reset();
    host.Stop();
    gtk_widget_destroy(window);
  }

  test::ScreenImage Shot() { return Crop(test::CaptureScreen(), test::PlaceOfXWindow(xid)); }
  // Waits until the window shows the clip's colour in its upper half, where no caption goes.
  bool ShowsTheClip() {
    return PumpUntil([&] { return test::ShareOfColour(Shot(), 0, 0, kWidth, kHeight / 2, kBlue, 24) > 0.95; }, kLong);
  }
  bool Opens() {
    opened.clear();
    return player->OpenFile(clip.string(), true) != 0 && PumpUntil([&] { return !opened.empty(); }, kLong) &&
           opened[0] && ShowsTheClip();
  }
  // Waits until the light pixels in the lower third are above (or at most) `count`.
  bool LightAtBottom(bool above, int count) {
    return PumpUntil(
        [&] {
          const int light = LightPixels(Shot(), kHeight * 2 / 3);
          return above ? light > count : light <= count;
        },
        kLong);
  }

  test::TempDir dir;
  fs::path clip = dir / "blue.kxd";
  GtkWidget* window = nullptr;
  uint64_t xid = 0;
  TMediaHostProcess host;
  std::unique_ptr<TKxPPPlayer> player;
  std::vector<bool> opened;
};

TEST_F(ClipwellCaption, ShowsOverThePictureUntilClearedAndComesBackOnANewHost) {
  ASSERT_TRUE(Opens());
  const int before = LightPixels(Shot(), kHeight * 2 / 3);
  EXPECT_EQ(before, 0);

  // A title with what looks like ASS markup still draws (literally) and the next song below it.
  player->SetCaption("{\\b1}Moon River – Andy Williams\nNext: Yesterday – The Beatles");
  const int enough = kWidth * kHeight / 250;  // well under what two lines of text light up
  ASSERT_TRUE(LightAtBottom(true, enough)) << LightPixels(Shot(), kHeight * 2 / 3);
  const test::ScreenImage shown = Shot();
  test::SavePng(shown, fs::path(KORVELA_TEST_SHOTS_DIR) / "caption-on.png");
  EXPECT_EQ(LightPixels(shown, 0) - LightPixels(shown, kHeight * 2 / 3), 0) << "text above the lower third";
  // A translucent box darkens the picture around the text (left of it, below it),
  // and only there: the rest of the bottom, where lyrics go, keeps its colour.
  EXPECT_LT(test::ShareOfColour(shown, 10, kHeight - 40, 4, 30, kBlue, 24), 0.2);
  EXPECT_GT(test::ShareOfColour(shown, kWidth - 80, kHeight - 60, 80, 60, kBlue, 24), 0.95);

  // It stays over the next file.
  ASSERT_TRUE(Opens());
  EXPECT_GT(LightPixels(Shot(), kHeight * 2 / 3), enough);

  player->SetCaption("");
  ASSERT_TRUE(LightAtBottom(false, 0)) << LightPixels(Shot(), kHeight * 2 / 3);
  EXPECT_GT(test::ShareOfColour(Shot(), 0, kHeight - 30, kWidth, 30, kBlue, 24), 0.95) << "the band went too";

  // A host started anew gets the caption again from the player, unasked.
  player->SetCaption("Moon River – Andy Williams");
  ASSERT_TRUE(LightAtBottom(true, enough / 2));
  host.Stop();
  ASSERT_TRUE(host.Start(KORVELA_CLIPWELL_PATH, xid));
  ASSERT_TRUE(Opens());
  EXPECT_TRUE(LightAtBottom(true, enough / 2));
  // It came before the file, and its box still fits the text.
  EXPECT_TRUE(PumpUntil(
      [&] { return test::ShareOfColour(Shot(), kWidth - 80, kHeight - 60, 80, 60, kBlue, 24) > 0.95; }, kLong));
  EXPECT_LT(test::ShareOfColour(Shot(), 10, kHeight - 40, 4, 30, kBlue, 24), 0.2);
}

}  // namespace
}  // namespace korvela
