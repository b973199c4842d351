// A party with one phone: the host turns requests from phones on in the program's
// settings; a phone's browser (a WebKit view of this test, at a phone's size, on
// the same screen) opens the address the settings show, pairs with the code shown
// beside it, adds a song under the guest's name and sees the queue; the host's
// page gets the order (PlayOrdersUI.Add) with the guest's name and plays it; the
// host removes the phone and the phone is asked to pair again.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "page_run.h"
#include "platform/main_thread.h"
#include "support/web_harness.h"
#include "support/x11_fake_input.h"

namespace korvela {
namespace {

using Json = nlohmann::json;

constexpr uint32_t kStartMs = 180000;
constexpr uint32_t kAnswerMs = 30000;
constexpr uint32_t kPlayMs = 120000;
constexpr int kPhoneX = 1300, kPhoneY = 40, kPhoneWidth = 390, kPhoneHeight = 844;

[[maybe_unused]] auto* const kDisplay = testing::AddGlobalTestEnvironment(new test::WebTestEnvironment);

// A phone's browser: a window of a phone's size with a WebKit view.
class Phone {
 public:
  Phone() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), kPhoneWidth, kPhoneHeight);
    gtk_window_move(GTK_WINDOW(window_), kPhoneX, kPhoneY);
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
  }
  ~Phone() { gtk_widget_destroy(window_); }
  WebKitWebView* view() { return view_; }
  // Out of the way of the host's screen, and back.
  void Put(bool shown) {
    if (shown) gtk_widget_show(window_);
    else gtk_widget_hide(window_);
    PumpFor(500);
  }
  // What the phone's screen shows.
  void Shot(test::Shots& shots, const std::string& step) {
    PumpFor(300);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(view_)), &x, &y);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view_));
    const int width = gtk_widget_get_allocated_width(GTK_WIDGET(view_));
    const int height = gtk_widget_get_allocated_height(GTK_WIDGET(view_));
    shots.Save(test::Crop(test::CaptureScreen(), x * scale, y * scale, width * scale, height * scale), step);
  }

  bool Open(const std::string& url) {
    test::LoadWatcher loads(view_);
    webkit_web_view_load_uri(view_, url.c_str());
    return loads.Wait(1, kAnswerMs);
  }
  // What a script in the page gives back, as JSON.
  Json Eval(const std::string& body) { return Json::parse(test::RunJs(view_, body, kAnswerMs), nullptr, false); }
  // Waits until `condition` (a JavaScript expression) holds in the page.
  bool WaitFor(const std::string& condition) {
    return PumpUntil([&] { return Eval("return !!(" + condition + ");") == true; }, kAnswerMs);
  }
  // A click in the middle of the element `selector` picks, as a thumb gives it.
  bool Tap(const std::string& selector) {
    const Json r =
        Eval("const e = document.querySelector(" + Json(selector).dump() +
             "); if (!e) return null; e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect();"
             " return [r.x + r.width / 2, r.y + r.height / 2];");
    if (!r.is_array()) return false;
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(view_)), &x, &y);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view_));
    test::FakeClick((x + static_cast<int>(r[0].get<double>())) * scale,
                    (y + static_cast<int>(r[1].get<double>())) * scale);
    return true;
  }
  // A tap into a text field, and the wait until the page has given it the focus:
  // pointer and key events reach the page in queues of their own, so keys typed
  // at once could come before the click has placed the caret.
  bool TapField(const std::string& selector) {
    Eval("if (document.activeElement) document.activeElement.blur(); return true;");
    return Tap(selector) && WaitFor("document.activeElement === document.querySelector(" + Json(selector).dump() + ")");
  }

 private:
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

TEST(GuestPhone, APhonePairsAddsASongUnderItsNameAndIsRemovedByTheHost) {
  test::Installation install(KORVELA_DEMO_ROOT);
  ::setenv("KORVELA_MEDIA_WAV", (install.logs / "heard.wav").c_str(), 1);
  test::Shots shots("phone");
  test::PageRun run(install.folder.path(), install.logs.path(), "phone");
  test::PageTrace& trace = run.trace();
  ASSERT_TRUE(run.Ready(kStartMs)) << run.Story();

  // The host turns requests on in the settings: the address, its QR code and the code show.
  ASSERT_TRUE(run.ShowView("settings", kAnswerMs)) << run.Story();
  trace.Mark();
  ASSERT_TRUE(run.Click("set-guests")) << run.Story();
  const auto on = trace.Wait("guests", kAnswerMs, [](const Json& g) { return g.at("running") == true; });
  ASSERT_TRUE(on) << run.Story();
  const std::string code = on->at("code");
  const int port = on->at("port");
  ASSERT_EQ(code.size(), 6u);
  ASSERT_GT(port, 0);
  // The page shows how many phones may pair, and that pairing is open.
  EXPECT_EQ(on->at("maxPhones"), 32);
  EXPECT_EQ(on->at("guessed"), false);
  // A machine without a network card has no address to show; the loopback still serves.
  if (!on->at("urls").empty()) {
    EXPECT_GT(on->at("qr").get<int>(), 20);
  }
  EXPECT_TRUE(trace.Wait("settings", kAnswerMs, [](const Json& s) { return s.at("saved").contains("GuestRequests"); }));
  shots.Take("host-requests-on");

  // The phone opens the address and pairs as Anna.
  Phone phone;
  ASSERT_TRUE(phone.Open("http://127.0.0.1:" + std::to_string(port) + "/"));
  ASSERT_TRUE(phone.WaitFor("!document.getElementById('pair').hidden"))
      << phone.Eval("return document.body.innerText;");
  // From field to field by Tab: keys keep their order, a click could overtake them.
  ASSERT_TRUE(phone.TapField("#code"));
  ASSERT_TRUE(test::FakeType(code));
  ASSERT_TRUE(test::FakeKeys("Tab"));
  ASSERT_TRUE(test::FakeType("Anna"));
  ASSERT_TRUE(phone.WaitFor("document.getElementById('name').value === 'Anna'"));
  ASSERT_EQ(phone.Eval("return document.getElementById('code').value;"), code);
  phone.Shot(shots, "phone-pairing");
  trace.Mark();
  ASSERT_TRUE(test::FakeKeys("Return"));
  ASSERT_TRUE(
      phone.WaitFor("!document.getElementById('app').hidden && document.querySelectorAll('#results .add').length > 0"))
      << phone.Eval("return document.body.innerText;");
  // The host sees the phone.
  const auto paired = trace.Wait("guests", kAnswerMs, [](const Json& g) {
    return g.at("phones").size() == 1 && g.at("phones").at(0).at("name") == "Anna";
  });
  ASSERT_TRUE(paired) << run.Story();
  phone.Shot(shots, "phone-songs");

  // Anna adds the first song of the list: the host's page has it, under her name, and plays it.
  const std::string song = phone.Eval("return document.querySelector('#results .row .name').firstChild.textContent;");
  ASSERT_FALSE(song.empty());
  trace.Mark();
  ASSERT_TRUE(phone.Tap("#results .row .add"));
  const auto queued = trace.Wait("queue", kAnswerMs, [](const Json& q) {
    return q.at("count") == 1 && q.at("orders").at(0).at("performer") == "Anna";
  });
  ASSERT_TRUE(queued) << run.Story();
  EXPECT_TRUE(trace.Wait("player", kPlayMs, [&](const Json& p) { return p.at("state") == 1 && p.at("title") == song; }))
      << run.Story();
  // The phone's queue follows live: its own song, playing, removable.
  ASSERT_TRUE(phone.Tap("#tab-queue"));
  EXPECT_TRUE(phone.WaitFor("document.querySelector('#queue .row.mine.playing .remove')"))
      << phone.Eval("return document.body.innerText;");
  phone.Shot(shots, "phone-queue");
  // In Chinese, as a phone set to Chinese shows it from the start.
  ASSERT_TRUE(phone.Tap("#lang"));
  EXPECT_TRUE(
      phone.WaitFor("document.documentElement.lang === 'zh-CN' && document.body.innerText.includes('正在播放')"))
      << phone.Eval("return document.body.innerText;");
  phone.Shot(shots, "phone-queue-chinese");

  // The host removes the phone: it is asked to pair again, and its session is over.
  trace.Mark();
  ASSERT_TRUE(run.ShowView("settings", kAnswerMs)) << run.Story();
  const auto listed = trace.Wait("guests", kAnswerMs, [](const Json& g) {
    return g.at("phones").size() == 1 && g.at("phones").at(0).at("orders") == 1 &&
           test::IsRect(g.at("phones").at(0).at("remove"));
  });
  ASSERT_TRUE(listed) << run.Story();
  phone.Put(false);
  shots.Take("host-sees-anna");
  phone.Put(true);
  trace.Mark();
  ASSERT_TRUE(test::ClickRect(run.frame(), listed->at("phones").at(0).at("remove"))) << run.Story();
  EXPECT_TRUE(trace.Wait("guests", kAnswerMs, [](const Json& g) { return g.at("phones").empty(); })) << run.Story();
  EXPECT_TRUE(
      phone.WaitFor("!document.getElementById('pair').hidden && document.getElementById('pair-error').textContent"))
      << phone.Eval("return document.body.innerText;");
  phone.Shot(shots, "phone-removed");

  // Someone on this network guesses at the code: five wrong codes hold the network for
  // a minute; five more after it spend what all networks may guess together. Then
  // nobody pairs, the right code neither, and the host sees why until a new code.
  const std::string wrong = code == "000000" ? "000001" : "000000";
  const auto guess = [&](const std::string& c) {
    return phone
        .Eval(
            "const r = await fetch('/api/pair', {method: 'POST', headers: {'Content-Type': 'application/json'},"
            " body: JSON.stringify({code: " +
            Json(c).dump() + ", name: 'x'})}); return r.status;")
        .get<int>();
  };
  std::map<int, int> answers;
  for (int i = 0; i < 5; ++i) ++answers[guess(wrong)];
  EXPECT_EQ(answers[403], 5);
  EXPECT_EQ(guess(wrong), 429) << "the network's own limit";
  PumpFor(61000);  // the network's minute
  trace.Mark();
  for (int i = 0; i < 6; ++i) ++answers[guess(wrong)];
  EXPECT_EQ(answers[403], 10) << "codes compared in all";
  const auto guessed = trace.Wait("guests", kAnswerMs, [](const Json& g) { return g.at("guessed") == true; });
  ASSERT_TRUE(guessed) << run.Story();
  EXPECT_EQ(guessed->at("code"), code);
  ASSERT_TRUE(phone.TapField("#code"));
  ASSERT_TRUE(test::FakeType(code));
  ASSERT_EQ(phone.Eval("return document.getElementById('name').value;"), "Anna");
  ASSERT_TRUE(test::FakeKeys("Return"));
  EXPECT_TRUE(phone.WaitFor("document.getElementById('pair-error').textContent.includes('错误次数太多')"))
      << phone.Eval("return document.body.innerText;");
  phone.Shot(shots, "phone-told-to-wait");
  phone.Put(false);
  shots.Take("host-many-wrong-codes");
  phone.Put(true);

  // The host's new code opens pairing again at once.
  trace.Mark();
  ASSERT_TRUE(test::ClickRect(run.frame(), guessed->at("renew"))) << run.Story();
  const auto renewed =
      trace.Wait("guests", kAnswerMs, [&](const Json& g) { return g.at("guessed") == false && g.at("code") != code; });
  ASSERT_TRUE(renewed) << run.Story();
  ASSERT_TRUE(phone.TapField("#code"));
  ASSERT_TRUE(test::FakeKeys("ctrl+a"));
  ASSERT_TRUE(test::FakeType(renewed->at("code").get<std::string>()));
  trace.Mark();
  ASSERT_TRUE(test::FakeKeys("Return"));
  EXPECT_TRUE(phone.WaitFor("!document.getElementById('app').hidden")) << phone.Eval("return document.body.innerText;");
  EXPECT_TRUE(trace.Wait("guests", kAnswerMs, [](const Json& g) { return g.at("phones").size() == 1; })) << run.Story();
}

}  // namespace
}  // namespace korvela
