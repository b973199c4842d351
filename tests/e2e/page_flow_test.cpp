// The program as a user meets it: the main page on the screen, driven with the X
// server's pointer and keyboard, against the reference service serving the demo's
// catalogue. What the page shows is read from its trace lines; what plays, from the
// media host's WAV output and the picture on the screen; what is stored, from the
// play database and from a second run on the same program folder.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "demo_root.h"
#include "page_run.h"
#include "platform/main_thread.h"
#include "player/wav_probe.h"
#include "queue/play_database.h"
#include "support/ref_service.h"
#include "support/temp_dir.h"
#include "support/web_harness.h"
#include "support/x11_fake_input.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr uint32_t kStartMs = 180000;  // a loaded machine: start-up, the connection, the first data
constexpr uint32_t kAnswerMs = 30000;  // the page's answer to one input (a catalogue request, a program call)
constexpr uint32_t kPlayMs = 120000;   // from an order to its sound and picture
constexpr int kColourTolerance = 24;   // per channel; the demo's backgrounds lie further apart

[[maybe_unused]] auto* const kDisplay = testing::AddGlobalTestEnvironment(new test::WebTestEnvironment);

std::vector<std::string> NumbersOf(const Json& list, const char* member) {
  std::vector<std::string> numbers;
  for (const Json& item : list.at(member)) numbers.push_back(item.at("no"));
  return numbers;
}

Json SongIn(const Json& results, const std::string& number) {
  for (const Json& s : results.at("songs"))
    if (s.at("no") == number) return s;
  return nullptr;
}

// Search, queue, play, vocal, reorder, next, history and the KTV scene, in one run.
TEST(PageFlow, SearchByInitialsQueuePlayVocalReorderNextHistoryAndKtvScene) {
  const test::Demo demo = test::ReadDemo(KORVELA_DEMO_ROOT);
  const test::DemoSong& first = demo.Song("100001");  // 月亮代表我的心, initials YLDBWDX
  const test::DemoSong& second = demo.Song("100002");
  ASSERT_FALSE(second.initials.empty()) << "the catalogue gives no initials";

  test::Installation install(KORVELA_DEMO_ROOT);
  const fs::path wav = install.logs / "heard.wav";
  ::setenv("KORVELA_MEDIA_WAV", wav.c_str(), 1);
  test::Shots shots("queue");
  test::PageRun run(install.folder.path(), install.logs.path(), "queue");
  test::PageTrace& trace = run.trace();
  ASSERT_TRUE(run.Ready(kStartMs)) << run.Story();
  shots.Take("ready");

  // The initials mode, the search field by its key, and "YL" typed.
  trace.Mark();
  ASSERT_TRUE(run.Click("by-initials")) << run.Story();
  ASSERT_TRUE(trace.Wait("results", kAnswerMs, [](const Json& r) { return r.at("by") == "initials"; })) << run.Story();
  ASSERT_TRUE(test::FakeKeys("slash"));
  ASSERT_TRUE(test::FakeType("YL"));
  // Every song whose initials begin with YL, and only those.
  std::vector<std::string> expected;
  for (const test::DemoSong& s : demo.songs)
    if (s.initials.rfind("YL", 0) == 0) expected.push_back(s.number);
  std::sort(expected.begin(), expected.end());
  const auto listedOf = [](const Json& r) {
    std::vector<std::string> numbers = NumbersOf(r, "songs");
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  };
  const auto named = trace.Wait("results", kAnswerMs, [](const Json& r) { return r.at("q") == "YL"; });
  auto found =
      trace.Wait("results", kAnswerMs, [&](const Json& r) { return r.at("q") == "YL" && listedOf(r) == expected; });
  ASSERT_TRUE(found) << run.Story();
  shots.Take("initials-YL");
  // A line that names the query shows its answer: the first one already.
  EXPECT_EQ(listedOf(*named), expected) << "a results line for \"YL\" showed other songs: " << named->dump();
  EXPECT_EQ(found->at("by"), "initials");
  EXPECT_EQ(found->at("total"), expected.size());
  const Json firstRow = SongIn(*found, first.number);
  ASSERT_TRUE(firstRow.is_object()) << found->dump();
  EXPECT_EQ(firstRow.at("name"), first.name);

  // Added: the queue holds it and, with auto-play, it starts.
  trace.Mark();
  ASSERT_TRUE(test::ClickRect(run.frame(), firstRow.at("add"))) << firstRow.dump();
  ASSERT_TRUE(trace.Wait("queue", kAnswerMs, [&](const Json& q) { return q.at("count") == 1; })) << run.Story();
  // The second song by its own initials, typed over the first query.
  trace.Mark();
  ASSERT_TRUE(test::FakeKeys("slash"));
  ASSERT_TRUE(test::FakeType(second.initials));
  found = trace.Wait("results", kAnswerMs, [&](const Json& r) {
    return r.at("q") == second.initials && SongIn(r, second.number).is_object();
  });
  ASSERT_TRUE(found) << run.Story();
  const Json secondRow = SongIn(*found, second.number);
  ASSERT_TRUE(secondRow.is_object()) << found->dump();
  trace.Mark();
  ASSERT_TRUE(test::ClickRect(run.frame(), secondRow.at("add")));
  auto queue = trace.Wait("queue", kAnswerMs, [&](const Json& q) { return q.at("count") == 2; });
  ASSERT_TRUE(queue) << run.Story();
  EXPECT_EQ(NumbersOf(*queue, "orders"), (std::vector<std::string>{first.number, second.number}));
  shots.Take("added-two");

  // The first plays: its vocal pitch over its accompaniment in what is heard, its
  // picture in the video window.
  const auto playing =
      trace.Wait("player", kPlayMs, [&](const Json& p) { return p.at("state") == 1 && p.at("title") == first.name; });
  ASSERT_TRUE(playing) << run.Story();
  EXPECT_EQ(playing->at("voice"), 1);
  ASSERT_TRUE(PumpUntil([&] { return test::WavSeconds(wav) >= 3; }, kPlayMs)) << "heard " << test::WavSeconds(wav);
  double heard = test::WavSeconds(wav);
  const double withVoice = test::TonePower(wav, first.vocalHz, heard - 2.5, heard - 0.5);
  const double accompaniedBefore = test::TonePower(wav, first.vocalHz / 4, heard - 2.5, heard - 0.5);
  EXPECT_GT(withVoice, 1e-6);
  for (const test::DemoSong& other : demo.songs) {
    if (other.number == first.number || other.vocalHz == first.vocalHz) continue;
    EXPECT_GT(withVoice, 10 * test::TonePower(wav, other.vocalHz, heard - 2.5, heard - 0.5)) << other.number;
  }
  test::XPlace video;
  test::ScreenImage screen;
  const bool shown = PumpUntil(
      [&] {
        const auto hosts = test::MediaHostsOf(run.program().pid());
        if (hosts.size() != 1 || hosts.at(0).windowId.empty()) return false;
        video = test::PlaceOfXWindow(std::stoull(hosts.at(0).windowId));
        screen = test::CaptureScreen();
        return video.viewable && test::ShareOfColour(screen, video.x, video.y, video.width, video.height,
                                                     first.background, kColourTolerance) > 0.2;
      },
      kAnswerMs);
  EXPECT_TRUE(shown) << test::Describe(video);
  // The picture of the check, taken at once: the song has twenty seconds, and the
  // vocal step must hear it before it ends.
  shots.Save(screen, "playing-first");

  // Vocal off: the sung pitch leaves what is heard, the accompaniment stays.
  trace.Mark();
  ASSERT_TRUE(run.Click("voice")) << run.Story();
  ASSERT_TRUE(trace.Wait("player", kAnswerMs, [](const Json& p) { return p.at("voice") == 0; })) << run.Story();
  const double switched = test::WavSeconds(wav);
  ASSERT_TRUE(PumpUntil([&] { return test::WavSeconds(wav) >= switched + 3; }, kAnswerMs));
  const double withoutVoice = test::TonePower(wav, first.vocalHz, switched + 1, switched + 3);
  const double accompaniedAfter = test::TonePower(wav, first.vocalHz / 4, switched + 1, switched + 3);
  RecordProperty("VocalPowerOn", std::to_string(withVoice));
  RecordProperty("VocalPowerOff", std::to_string(withoutVoice));
  EXPECT_GT(withVoice, 10 * withoutVoice);
  // Still the first song: its accompaniment goes on.
  EXPECT_GT(accompaniedAfter, accompaniedBefore / 4) << "the first song's accompaniment stopped";
  shots.Take("vocal-off");

  // The second row dragged to the top: the page's queue and the play database agree.
  ASSERT_TRUE(run.ShowView("queue", kAnswerMs)) << run.Story();
  queue = trace.Wait("queue", kAnswerMs,
                     [](const Json& q) { return q.at("count") == 2 && test::IsRect(q.at("orders").at(1).at("rect")); });
  ASSERT_TRUE(queue) << run.Story();
  shots.Take("queue-view");
  const Json& rows = queue->at("orders");
  // The contract gives each row's rect; a row with a handle of its own names it "drag".
  const Json grip = rows.at(1).contains("drag") ? rows.at(1).at("drag") : rows.at(1).at("rect");
  trace.Mark();
  ASSERT_TRUE(test::DragRect(run.frame(), grip, rows.at(0).at("rect"), 0.5, 0.3));
  queue = trace.Wait("queue", kAnswerMs, [&](const Json& q) {
    return NumbersOf(q, "orders") == std::vector<std::string>{second.number, first.number};
  });
  ASSERT_TRUE(queue) << run.Story();
  shots.Take("reordered");
  EXPECT_EQ(test::StoredOrder(), (std::vector<std::string>{second.number, first.number}));

  // Next: another order plays, and the history lists the first song.
  const int before = queue->at("doing");
  trace.Mark();
  ASSERT_TRUE(run.Click("next")) << run.Story();
  queue = trace.Wait("queue", kPlayMs, [&](const Json& q) { return q.at("doing") != before && q.at("doing") != 0; });
  ASSERT_TRUE(queue) << run.Story();
  shots.Take("next");
  ASSERT_TRUE(run.ShowView("history", kAnswerMs)) << run.Story();
  const auto history = trace.Wait("history", kAnswerMs, [&](const Json& h) {
    const auto numbers = NumbersOf(h, "songs");
    return std::find(numbers.begin(), numbers.end(), first.number) != numbers.end();
  });
  EXPECT_TRUE(history) << run.Story();
  shots.Take("history");

  // The KTV scene: the first order plays (it may have to start again), and when it
  // ends it leaves the queue; the other one stays and plays.
  ASSERT_TRUE(run.ShowView("queue", kAnswerMs)) << run.Story();
  const Json stays = queue->at("orders").at(1);  // the first song's order, second since the drag
  trace.Mark();
  ASSERT_TRUE(run.Click("scene")) << run.Story();
  ASSERT_TRUE(trace.Wait("player", kAnswerMs, [](const Json& p) { return p.at("scene") == 2; })) << run.Story();
  shots.Take("ktv-scene");
  queue = trace.Wait("queue", kPlayMs, [&](const Json& q) {
    return q.at("count") == 1 && q.at("orders").at(0).at("id") == stays.at("id");
  });
  ASSERT_TRUE(queue) << run.Story();
  shots.Take("ktv-played-removed");
  EXPECT_EQ(test::StoredOrder(), std::vector<std::string>{first.number});
}

// The start volume and the language chosen in the settings view hold in the next run
// on the same program folder.
TEST(PageFlow, SettingsAndLanguageHoldInTheNextRun) {
  test::Installation install(KORVELA_DEMO_ROOT);
  ::setenv("KORVELA_MEDIA_WAV", (install.logs / "heard.wav").c_str(), 1);
  test::Shots shots("settings");
  int volume = -1;
  Json queueTab;
  test::ScreenImage english;
  {
    test::PageRun run(install.folder.path(), install.logs.path(), "settings-first");
    test::PageTrace& trace = run.trace();
    const auto ready = run.Ready(kStartMs);
    ASSERT_TRUE(ready) << run.Story();
    EXPECT_EQ(ready->at("lang"), "zh-CN");
    ASSERT_TRUE(run.ShowView("settings", kAnswerMs)) << run.Story();
    const test::ScreenImage chinese = shots.Take("settings-zh");

    // The start volume's slider clicked a fifth of the way along.
    const Json slider = run.Act("set-volume");
    ASSERT_TRUE(test::IsRect(slider)) << run.Story();
    trace.Mark();
    const auto [x, y] = run.frame().At(slider, 0.2, 0.5);
    test::FakeClick(x, y);
    const auto saved =
        trace.Wait("settings", kAnswerMs, [](const Json& s) { return s.at("saved").contains("VolumeOnRun"); });
    ASSERT_TRUE(saved) << run.Story();
    volume = saved->at("saved").at("VolumeOnRun");
    EXPECT_NE(volume, 50) << "the slider was not moved from the default";
    shots.Take("start-volume");

    // English: the page's texts change with it, and the choice is saved.
    trace.Mark();
    ASSERT_TRUE(run.Click("lang-en")) << run.Story();
    const auto lang = trace.Wait("lang", kAnswerMs, [](const Json& l) { return l.at("lang") == "en"; });
    ASSERT_TRUE(lang) << run.Story();
    EXPECT_EQ(lang->at("sample"), "Queue");
    EXPECT_TRUE(trace.Wait("settings", kAnswerMs, [](const Json& s) { return s.at("saved").at("Language") == "en"; }))
        << run.Story();
    ASSERT_TRUE(trace.Wait("view", kAnswerMs)) << run.Story();
    english = shots.Take("settings-en");
    queueTab = run.Act("tab-queue");
    ASSERT_TRUE(test::IsRect(queueTab)) << run.Story();
    const auto [tx, ty] = run.frame().At(queueTab, 0, 0);
    const int tw = static_cast<int>(queueTab.at(2).get<double>() * run.frame().dpr);
    const int th = static_cast<int>(queueTab.at(3).get<double>() * run.frame().dpr);
    EXPECT_GT(test::ShareChanged(chinese, english, tx, ty, tw, th), 0.02) << "the queue tab looks the same in English";

    // Closed with the page's own control, which asks first.
    trace.Mark();
    ASSERT_TRUE(run.Click("quit")) << run.Story();
    const auto dialog = trace.Wait("dialog", kAnswerMs);
    ASSERT_TRUE(dialog) << run.Story();
    shots.Take("quit-asked");
    Json ok;
    for (const Json& b : dialog->at("buttons"))
      if (b.at("act") == "ok") ok = b.at("rect");
    ASSERT_TRUE(test::ClickRect(run.frame(), ok)) << dialog->dump();
    EXPECT_EQ(run.program().WaitExit(kStartMs), std::optional<int>(0)) << run.Story();
  }
  {
    test::PageRun run(install.folder.path(), install.logs.path(), "settings-second");
    test::PageTrace& trace = run.trace();
    const auto ready = run.Ready(kStartMs);
    ASSERT_TRUE(ready) << run.Story();
    EXPECT_EQ(ready->at("lang"), "en");
    // The player starts at the saved volume.
    EXPECT_TRUE(trace.Wait("player", kAnswerMs, [&](const Json& p) { return p.at("volume") == volume; }))
        << run.Story();
    const test::ScreenImage again = shots.Take("restarted");
    EXPECT_EQ(run.Act("tab-queue"), queueTab);
    const auto [tx, ty] = run.frame().At(queueTab, 0, 0);
    const int tw = static_cast<int>(queueTab.at(2).get<double>() * run.frame().dpr);
    const int th = static_cast<int>(queueTab.at(3).get<double>() * run.frame().dpr);
    EXPECT_LT(test::ShareChanged(english, again, tx, ty, tw, th), 0.02) << "the queue tab is not the English one";
    ASSERT_TRUE(run.ShowView("settings", kAnswerMs)) << run.Story();
    shots.Take("restarted-settings");
  }
}

// Forced offline by the service while logged in: the page shows the program's
// message, whose only button ends the program without a log-out.
TEST(PageFlow, ForcedOfflineShowsTheMessageWhoseButtonEndsTheProgram) {
  test::Installation install(KORVELA_DEMO_ROOT);
  ::setenv("KORVELA_MEDIA_WAV", (install.logs / "heard.wav").c_str(), 1);
  // Status reports every second instead of every twenty: the service's own
  // configuration answer with a shorter interval.
  const test::Reply config = test::Fetch(install.service.Url("/telnet"), "VER=1.0&CMD=GET_APPCONFIG&PARAMS=%7B%7D");
  ASSERT_EQ(config.status, 200);
  Json answer = Json::parse(config.body);
  answer["AppFrequency"]["Interval"] = 1000;
  const auto control = [&](const std::string& what, const std::string& form) {
    return test::Fetch(install.service.Url("/control/" + what), form).status;
  };
  char* escaped = curl_escape(answer.dump().c_str(), 0);
  ASSERT_EQ(control("answer", std::string("cmd=GET_APPCONFIG&body=") + escaped), 200);
  curl_free(escaped);

  test::Shots shots("offline");
  test::PageRun run(install.folder.path(), install.logs.path(), "offline");
  test::PageTrace& trace = run.trace();
  ASSERT_TRUE(run.Ready(kStartMs)) << run.Story();

  // Logged in as the demo user through the account view.
  ASSERT_TRUE(run.ShowView("account", kAnswerMs)) << run.Story();
  shots.Take("account");
  // Keys only after the first click: the browser passes pointer and key events on
  // in queues of their own, so a click between two fields could overtake the text
  // typed before it, and keys typed at once after a click could reach the page
  // before the click has focused the field. The pause lets the click through
  // (no trace line says that a field has the focus).
  ASSERT_TRUE(run.Click("login-user")) << run.Story();
  PumpFor(1000);
  ASSERT_TRUE(test::FakeType("demo"));
  ASSERT_TRUE(test::FakeKeys("Tab"));
  ASSERT_TRUE(test::FakeType("demo"));
  trace.Mark();
  ASSERT_TRUE(test::FakeKeys("Return"));
  ASSERT_TRUE(trace.Wait("login", kAnswerMs, [](const Json& l) { return l.at("user") == "demo"; }))
      << run.Story() << test::Fetch(install.service.Url("/control/requests")).body;
  shots.Take("logged-in");

  // The next status report hears that the account went online elsewhere.
  trace.Mark();
  ASSERT_EQ(control("fail", "cmd=NOTIFY_MYSTATUS&mode=offline"), 200);
  const auto message = trace.Wait("message", kAnswerMs);
  ASSERT_TRUE(message) << run.Story();
  shots.Take("forced-offline");
  EXPECT_EQ(message->at("text"), "您的账号在另一地点登录，程序将被强行关闭！");
  EXPECT_EQ(message->at("modal"), true);
  ASSERT_EQ(message->at("buttons").size(), 1u) << message->dump();
  EXPECT_EQ(message->at("buttons").at(0).at("caption"), "确定");

  ASSERT_TRUE(test::ClickRect(run.frame(), message->at("buttons").at(0).at("rect"))) << message->dump();
  EXPECT_EQ(run.program().WaitExit(kStartMs), std::optional<int>(0)) << run.Story();
  // No log-out went to the service: the account is in use elsewhere.
  const Json requests = Json::parse(test::Fetch(install.service.Url("/control/requests")).body);
  for (const Json& r : requests) {
    if (r.at("Cmd") != "NOTIFY_MYSTATUS") continue;
    const Json params = Json::parse(r.at("Params").get<std::string>(), nullptr, false);
    EXPECT_NE(params.value("IsOnline", 1), 0) << r.dump();
  }
}

}  // namespace
}  // namespace korvela
