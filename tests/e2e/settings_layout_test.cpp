// The settings view as the program shows it: every control of a card lies within
// the card, in both languages, in the full-screen and the small window and at
// desktop scale 2. The boxes come from the page's own view lines (the layout the
// browser made); a picture of each case goes to e2e-shots/settings-<lang>-<size>.png.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>
#include <string>

#include "page_run.h"
#include "platform/main_thread.h"
#include "support/web_harness.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr uint32_t kStartMs = 180000;  // a loaded machine: start-up, the connection, the first data
constexpr uint32_t kAnswerMs = 30000;  // the page's answer to one input

[[maybe_unused]] auto* const kDisplay = testing::AddGlobalTestEnvironment(new test::WebTestEnvironment);

// The controls that reach out of their card, one a line ("" when every one fits).
// The boxes are rounded to whole pixels, each edge on its own: a pixel is allowed.
std::string ControlsOutsideTheirCards(const Json& cards) {
  std::string outside;
  for (const Json& card : cards) {
    const Json& c = card.at("rect");
    for (const Json& control : card.at("controls")) {
      const Json& r = control.at("rect");
      const double left = r[0], top = r[1], right = left + r[2].get<double>(), bottom = top + r[3].get<double>();
      if (left >= c[0].get<double>() - 1 && top >= c[1].get<double>() - 1 &&
          right <= c[0].get<double>() + c[2].get<double>() + 1 && bottom <= c[1].get<double>() + c[3].get<double>() + 1)
        continue;
      outside += card.at("title").get<std::string>() + ": " + control.at("name").get<std::string>() + " " + r.dump() +
                 " in " + c.dump() + "\n";
    }
  }
  return outside;
}

// The run's settings view in one language and window size: its view line, checked
// card by card, and its picture.
class SettingsRun {
 public:
  SettingsRun(test::PageRun& run, int scale) : run_(run), scale_(scale) {}

  // Waits for the settings view in `lang` at a viewport of `width` x `height` CSS
  // pixels (the window's size over the scale), checks it and saves its picture.
  void Check(const std::string& lang, int width, int height) {
    const std::string size = std::to_string(width * scale_) + "x" + std::to_string(height * scale_) +
                             (scale_ != 1 ? "-scale" + std::to_string(scale_) : "");
    SCOPED_TRACE(lang + " " + size);
    const auto view = run_.trace().Wait("view", kAnswerMs, [&](const Json& v) {
      return v.at("name") == "settings" && v.value("lang", "") == lang &&
             v.value("viewport", Json::array()) == Json::array({width, height});
    });
    ASSERT_TRUE(view) << run_.Story();
    const Json& cards = view->at("cards");
    // The check means something only when the cards and their controls are there.
    ASSERT_GE(cards.size(), 5u) << view->dump();
    std::string names;
    for (const Json& card : cards) {
      EXPECT_FALSE(card.at("controls").empty()) << card.dump();
      for (const Json& control : card.at("controls")) names += control.at("name").get<std::string>() + " ";
    }
    EXPECT_NE(names.find("set-volume "), std::string::npos) << view->dump();
    EXPECT_NE(names.find("set-sound "), std::string::npos) << view->dump();
    EXPECT_NE(names.find("guest-renew "), std::string::npos) << view->dump();
    EXPECT_EQ(ControlsOutsideTheirCards(cards), "");

    // The picture of what the window shows, once it has been painted.
    PumpFor(1200);
    const test::XPlace place = test::PlaceOfXWindow(run_.window());
    frame_ = run_.frame();
    frame_.x = place.x;
    frame_.y = place.y;
    const test::ScreenImage screen = test::CaptureScreen();
    EXPECT_TRUE(test::SavePng(test::Crop(screen, place.x, place.y, place.width, place.height),
                              fs::path(KORVELA_TEST_SHOTS_DIR) / ("settings-" + lang + "-" + size + ".png")));
  }

  // A click on a control of the latest view line, at the window's place now.
  bool Click(const std::string& act) {
    run_.trace().Mark();
    return test::ClickRect(frame_, run_.Act(act));
  }

 private:
  test::PageRun& run_;
  int scale_;
  test::PageFrame frame_;
};

TEST(SettingsLayout, EveryControlFitsItsCardInBothLanguagesAtEverySize) {
  test::Installation install(KORVELA_DEMO_ROOT);
  ::setenv("KORVELA_MEDIA_WAV", (install.logs / "heard.wav").c_str(), 1);
  {
    // The full screen of 1920 x 1080, then the page's small window of 1280 x 720.
    test::PageRun run(install.folder.path(), install.logs.path(), "settings-layout");
    ASSERT_TRUE(run.Ready(kStartMs)) << run.Story();
    ASSERT_TRUE(run.ShowView("settings", kAnswerMs)) << run.Story();
    // Requests from phones on: their card shows all it has (the QR code, the address,
    // the pairing code, its button and the phones), here and in the next run.
    run.trace().Mark();
    ASSERT_TRUE(run.Click("set-guests")) << run.Story();
    ASSERT_TRUE(run.trace().Wait("guests", kAnswerMs, [](const Json& g) { return g.at("running") == true; }))
        << run.Story();
    ASSERT_TRUE(run.ShowView("settings", kAnswerMs)) << run.Story();
    SettingsRun settings(run, 1);
    settings.Check("zh-CN", 1920, 1080);
    ASSERT_TRUE(settings.Click("lang-en")) << run.Story();
    settings.Check("en", 1920, 1080);
    ASSERT_TRUE(settings.Click("window-size")) << run.Story();
    settings.Check("en", 1280, 720);
    ASSERT_TRUE(settings.Click("lang-zh-CN")) << run.Story();
    settings.Check("zh-CN", 1280, 720);
  }
  {
    // The same screen at desktop scale 2: the page lays out 960 x 540 CSS pixels.
    ::setenv("GDK_SCALE", "2", 1);
    test::PageRun run(install.folder.path(), install.logs.path(), "settings-layout-scale2");
    ::unsetenv("GDK_SCALE");
    const auto ready = run.Ready(kStartMs);
    ASSERT_TRUE(ready) << run.Story();
    ASSERT_EQ(ready->value("dpr", 1.0), 2.0) << ready->dump();
    ASSERT_TRUE(run.ShowView("settings", kAnswerMs)) << run.Story();
    ASSERT_TRUE(run.trace().Wait("guests", kAnswerMs, [](const Json& g) { return g.at("running") == true; }))
        << run.Story();
    SettingsRun settings(run, 2);
    settings.Check("zh-CN", 960, 540);
    ASSERT_TRUE(settings.Click("lang-en")) << run.Story();
    settings.Check("en", 960, 540);
  }
}

}  // namespace
}  // namespace korvela
