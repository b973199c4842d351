// The calls into the main page, seen by a real page: every event of the state,
// the service connection, the player and its lists becomes one script line, and
// the page's function gets exactly the arguments meant, texts with quotes,
// backslashes and line breaks included. Also the service's forced-offline notice,
// from the reference service through the page's message to a close without log-out.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "bridge/ui_web_main.h"
#include "platform/cookie_store.h"
#include "platform/main_thread.h"
#include "player/play_data.h"
#include "queue/play_json.h"
#include "service/service_test_support.h"
#include "service/telnet_data.h"
#include "guests/guest_server.h"
#include "shell/guest_link.h"
#include "shell/page_event_links.h"
#include "shell/recording_links.h"
#include "support/temp_dir.h"
#include "support/web_harness.h"
#include "x_screen.h"
#include "voice/recording_fixtures.h"
#include "voice/recordings.h"
#include "voice/voice.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using test::RunJs;

// Registered while static objects are initialised, so the display environment is known to
// GoogleTest before the first test starts. GoogleTest owns the object and deletes it; the pointer
// exists only to give the registration a place to run.
[[maybe_unused]] auto* const kDisplay = testing::AddGlobalTestEnvironment(new test::WebTestEnvironment);

// Defines the four page-side objects; each records every call it gets, with the
// function's name and its arguments, and shows it. A message is shown as the
// page's dialog would show it.
constexpr const char* kRecordingPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<style>body{font:14px sans-serif;background:#fff;color:#000;margin:12px}#calls{white-space:pre-wrap;font:12px monospace}
#dialog{position:fixed;left:30%;top:30%;width:40%;padding:20px;border:2px solid #333;background:#ffe;display:none}</style>
<script>
window.calls = [];
function recorder(objectName) {
  return new Proxy({}, {get: function (target, name) {
    return function () {
      var args = Array.prototype.slice.call(arguments);
      calls.push([objectName + '.' + String(name), args]);
      var line = document.createElement('div');
      line.textContent = objectName + '.' + String(name) + ' ' + JSON.stringify(args);
      document.getElementById('calls').prepend(line);
      if (name === 'ShowMessage') showMessage(args[0]);
    };
  }});
}
var ApplicationUI = recorder('ApplicationUI');
var PlayOrdersUI = recorder('PlayOrdersUI');
var PlayHistoriesUI = recorder('PlayHistoriesUI');
var PlayerUI = recorder('PlayerUI');
var RecordingsUI = recorder('RecordingsUI');
function showMessage(m) {
  var d = document.getElementById('dialog');
  d.querySelector('p').textContent = m.Text;
  var b = d.querySelector('button');
  b.textContent = m.Buttons[0].Caption;
  b.onclick = function () { eval(m.Buttons[0].OnClick); };
  d.style.display = 'block';
}
</script></head><body><h3>Calls into the page</h3><div id="calls"></div>
<div id="dialog"><p></p><button id="ok"></button></div></body></html>)";

// A script line the program ran, and whether it ran on the main thread.
struct Line {
  std::string text;
  // Taken inside the script runner at the moment the line runs, so it tells where the line ran and
  // not where its event was raised.
  bool onMainThread;
};

// Fixture that watches each event at two points: `lines` holds the script text the program ran,
// and the page's own `calls` array holds the arguments that arrived after the page evaluated it.
// The two are drained separately, by LinesTo and PageCallsTo, so a text escaped wrongly shows up
// even when the call itself went through.
class PageCalls : public testing::Test {
 protected:
  void SetUp() override {
    test::WriteKxPage(folder / "ui" / "Index.kx", kRecordingPage);
    harness = std::make_unique<test::WebHarness>(folder.path());
  }
  // Releases users before what they use: the guest server was made from the state, the connection
  // and the player, and the player was made from the connection. Resetting an empty pointer does
  // nothing, so a test may release some of these earlier itself.
  void TearDown() override {
    // The runner captures this fixture and appends to `lines`, so it has to be gone before the
    // objects whose events could still reach it.
    TUIWebMain::SetScriptRunner(nullptr);
    main.reset();
    // The state belongs to the harness and outlives the guest server, so its handler is dropped
    // before the server is.
    harness->state().OnGuestSettingsChanged = nullptr;
    guests.reset();
    voice.reset();
    playData.reset();
    telnet.reset();
    harness.reset();
  }

  // The modules as start-up makes them, connected to a main window showing the
  // recording page. The service connection answers to `service` when given.
  void Open(test::ProtocolService* service = nullptr) {
    TTelnetParts parts;
    // Without a service both addresses are dead ones, so a test that passes none gets its events
    // from its own direct calls and not from answers.
    parts.linkBook = service != nullptr ? test::LinkBookFor(service->TelnetUrl(), service->DetectUrl())
                                        : test::LinkBookFor(test::DeadUrl(), test::DeadUrl());
    parts.network = std::make_shared<test::FakeNetwork>();
    parts.cookies = &cookies;
    telnet = std::make_unique<TTelnetDataDM>(std::move(parts));
    // No media host listens here: the player's commands go nowhere, its events still come.
    TPlayerParts playerParts;
    playerParts.hostEndpoint = folder / "no-host";
    playData =
        std::make_unique<TPlayDataDM>(harness->state(), *telnet, std::move(playerParts), (folder / "ikx.dat").string());
    voice = std::make_unique<TVoice>();
    // The modules must all exist by now because the links are made on the objects themselves. They
    // are made once: a window closed and opened again later needs no new linking.
    LinkPageEvents(harness->state(), *telnet, *playData, nullptr, voice.get());
    main = harness->OpenMainForm();
    // Every line also lands here before it goes to the page.
    TUIWebMain::SetScriptRunner([this, run = TUIWebMain::ScriptRunner()](const std::string& script) {
      lines.push_back({script, IsMainThread()});
      run(script);
    });
  }

  // The page's records of calls to `function` ("PlayerUI.SetReady"), once at least
  // one has come; every record is taken out of the page.
  Json PageCallsTo(const std::string& function) {
    // Each record in the page is [function name, arguments]. Only the arguments are kept, so in
    // the result [0] is the first call and [0][0] is that call's first argument.
    Json found = Json::array();
    PumpUntil(
        [&] {
          // Reading and emptying happen in one script, so no call can slip in between and be lost.
          // Calls to other functions taken in the same batch are thrown away; a test that needs
          // them has to read `calls` itself.
          const Json taken = Json::parse(RunJs(main->View(), "const c = calls; calls = []; return c;"));
          for (const Json& call : taken) {
            if (call[0] == function) found.push_back(call[1]);
          }
          return !found.empty();
        },
        20000);
    // After 20 seconds without a match this is an empty array, not an error, so callers check the
    // size before they index.
    return found;
  }

  // The lines run since the last call that call `function`.
  std::vector<std::string> LinesTo(const std::string& function) {
    // The opening bracket is part of the prefix, so asking for "PlayerUI.SetMic" does not also
    // return "PlayerUI.SetMicLevel(64)".
    std::vector<std::string> out;
    for (const Line& line : lines)
      if (line.text.rfind(function + "(", 0) == 0) out.push_back(line.text);
    // Drops the lines to other functions as well, so a second question about the same event finds
    // nothing.
    lines.clear();
    return out;
  }

  // Builds the text that the order list's Add takes. Going through dump() escapes quotes and
  // backslashes in the names, so kSong can be passed as it is.
  std::string Orders(const std::vector<std::pair<std::string, std::string>>& songs) {
    Json list = Json::array();
    for (const auto& [number, name] : songs)
      list.push_back(
          {{"Source", "test"}, {"Song", {{"SongNumber", number}, {"SongName", name}, {"SingerName", "Anna"}}}});
    return list.dump();
  }
  // Ids of the newest orders, oldest of them first, relying on Add appending at the end. `count`
  // must not exceed the queue's length: the subtraction is unsigned, so 2 - 3 wraps to a huge
  // start index and the result is empty.
  std::vector<int32_t> LastOrderIds(size_t count) {
    std::vector<int32_t> ids;
    const auto items = playData->PlayOrders().Items();
    for (size_t i = items.size() - count; i < items.size(); ++i) ids.push_back(items[i]->OrderId);
    return ids;
  }

  void SaveShot(const std::string& name) {
    // Captures the whole screen, not the page alone, so the loop has to run first for the window
    // to be drawn.
    PumpFor(300);  // the page draws what it was just given
    const fs::path shots = fs::path(KORVELA_TEST_SHOTS_DIR);
    fs::create_directories(shots);
    EXPECT_TRUE(test::SavePng(test::CaptureScreen(), shots / name));
  }

  // Members are destroyed in reverse order, so the folder, declared first, outlasts everything
  // that keeps files in it. The cookie store's initialiser also needs its path.
  test::TempDir folder;
  // The connection gets only a plain pointer to this store, which therefore has to outlive it.
  TCookieStore cookies{folder / "cookies"};
  std::unique_ptr<test::WebHarness> harness;
  std::unique_ptr<TTelnetDataDM> telnet;
  std::unique_ptr<TPlayDataDM> playData;
  std::unique_ptr<TGuestServer> guests;
  std::unique_ptr<TVoice> voice;
  std::unique_ptr<TMainForm> main;
  std::vector<Line> lines;
};

// An apostrophe, double quotes and a backslash. In a script string delimited by double quotes the
// last two must be escaped, while the apostrophe must come through unchanged.
const std::string kSong = "Don't \"Stop\" \\ Me";
// Holds a real line break, which would end a script string early if it were written out raw.
const std::string kSinger = "Anna\nBerg";

// Drives one event after another from a table and checks each at both ends. The cases share one
// queue, one history and one player, so their order matters: "an order moved" needs the two orders
// added earlier, and "unmuted" undoes "muted".
TEST_F(PageCalls, EveryEventReachesItsPageFunction) {
  Open();
  TInetPlayer& player = playData->Player();
  TKxPlayOrderList& orders = playData->PlayOrders();
  TKxPlayHistoryList& histories = playData->PlayHistories();

  // What one event should give: the line the program runs and the arguments the
  // page function receives (as JSON.stringify writes them).
  struct Expected {
    // The whole line, compared character for character, so spacing and number format count too.
    std::string line;
    Json args;
  };
  struct Case {
    const char* what;
    // Raises the event first and builds the expectation afterwards, because order ids and the new
    // volume are known only once the event has happened.
    std::function<Expected()> drive;
  };
  TLoginResult login;
  login.Code = 1;
  login.Reason = "登录成功";
  login.UserInfo.UserId = 12;
  login.UserInfo.NickName = "Alice \"A\"";
  login.UserKey = "k1";
  const TKxVip gold{3, "黄金会员", 47879.0, 400};
  TKxUser user;
  user.UserId = 13;
  user.Vip = {5, "白银 \"S\"", 47000.5, 12};
  std::vector<int32_t> deleted;

  const Case cases[] = {
      {"the connection is prepared",
       [&] {
         telnet->SuccessedPrepare();
         return Expected{"ApplicationUI.Initialize()", Json::array()};
       }},
      {"a log-in answer",
       [&] {
         telnet->AfterLogIn(login);
         return Expected{"ApplicationUI.UpdateLogin(" + ToJson(login) + ")", Json::array({Json::parse(ToJson(login))})};
       }},
      {"the VIP record changed",
       [&] {
         harness->state().SetMyVip(gold);
         return Expected{"ApplicationUI.UpdateVip(" + ToJson(gold) + ")", Json::array({Json::parse(ToJson(gold))})};
       }},
      {"new mails",
       [&] {
         harness->state().SetMyMail(4);
         return Expected{"ApplicationUI.UpdateMail(4)", Json::array({4})};
       }},
      {"requests from phones turned on in the settings",
       [&] {
         // Exactly one UpdateGuests line is expected, so making the server must not send one
         // itself; turning the setting on does. The server is kept in the fixture and keeps
         // running through the remaining cases.
         guests = MakeGuestServer(harness->state(), *telnet, *playData);
         EXPECT_TRUE(harness->state().SetAppSettings(R"({"GuestRequests":true})"));
         EXPECT_TRUE(guests->Running()) << guests->LastError();
         return Expected{"ApplicationUI.UpdateGuests()", Json::array()};
       }},
      {"the user's information: its VIP record",
       [&] {
         // The whole user record goes in, but only its VIP part reaches the page, through the same
         // function that a changed VIP record uses.
         telnet->AfterGetMyInfo(user);
         return Expected{"ApplicationUI.UpdateVip(" + ToJson(user.Vip) + ")",
                         Json::array({Json::parse(ToJson(user.Vip))})};
       }},
      {"a status text with quotes, a backslash and a line break",
       [&] {
         // The input holds a real line break. In the raw string below, the same break is the two
         // characters backslash and n, which the page turns back into one break.
         telnet->OnTelnetHint("线路 \"B\" 故障\\代理\n请检查");
         return Expected{R"(ApplicationUI.ShowTelnet("线路 \"B\" 故障\\代理\n请检查"))",
                         Json::array({"线路 \"B\" 故障\\代理\n请检查"})};
       }},
      {"orders added",
       [&] {
         // The list gives the orders their ids, so the expected JSON is made from the items read
         // back. Both orders must arrive in a single call, as one array.
         EXPECT_TRUE(orders.Add(Orders({{"100001", kSong}, {"100002", "晴天"}})));
         const auto items = orders.Items();
         const std::string json = PlayOrdersToJson({items[0], items[1]});
         Expected e{"PlayOrdersUI.Add(" + json + ")", Json::array({Json::parse(json)})};
         EXPECT_EQ(e.args[0][0]["Song"]["SongName"], kSong);
         return e;
       }},
      {"three orders deleted at once",
       [&] {
         // This Add sends a line of its own, which LinesTo drops because it is asked for
         // PlayOrdersUI.Delete only. One Delete with three ids must then give one call with three
         // number arguments, not three calls.
         EXPECT_TRUE(orders.Add(Orders({{"100003", "a"}, {"100004", "b"}, {"100005", "c"}})));
         deleted = LastOrderIds(3);
         const std::string ids =
             std::to_string(deleted[0]) + "," + std::to_string(deleted[1]) + "," + std::to_string(deleted[2]);
         EXPECT_TRUE(orders.Delete(ids));
         return Expected{"PlayOrdersUI.Delete(" + ids + ")", Json::array({deleted[0], deleted[1], deleted[2]})};
       }},
      {"a played order left the queue",
       [&] {
         // The same page function as for deleting by ids, but the second argument is a string, the
         // song number.
         orders.AfterPlayed(41, "100041");
         return Expected{R"(PlayOrdersUI.Delete(41,"100041"))", Json::array({41, "100041"})};
       }},
      {"an order moved",
       [&] {
         const int32_t last = LastOrderIds(1)[0];
         EXPECT_TRUE(orders.Move(last, TMoveDirection::mdFirst));
         return Expected{"PlayOrdersUI.Move(" + std::to_string(last) + ",0)", Json::array({last, 0})};
       }},
      {"the playing order",
       [&] {
         orders.OnSelectChanged(9, "100009");
         return Expected{R"(PlayOrdersUI.SetDoing(9,"100009"))", Json::array({9, "100009"})};
       }},
      {"no playing order",
       [&] {
         // Zero and an empty text stand for "no order"; both arguments are still passed.
         orders.OnSelectChanged(0, "");
         return Expected{R"(PlayOrdersUI.SetDoing(0,""))", Json::array({0, ""})};
       }},
      {"the queue cleared",
       [&] {
         EXPECT_TRUE(orders.Clear());
         return Expected{"PlayOrdersUI.Clear()", Json::array()};
       }},
      {"the sequence mode",
       [&] {
         // Pins the number the page receives for this mode: pmLoop is 2, and pmRotation further
         // down is 3. Reordering the enumeration would break the page without a compile error.
         orders.SetSequency(TPlaySequency::pmLoop);
         return Expected{"PlayerUI.SetSequency(2)", Json::array({2})};
       }},
      {"the announcement",
       [&] {
         // The third text of each entry is the performer. Empty, it is left out of the JSON
         // altogether; the later case with "Anna" and "Ben" shows the member present.
         orders.OnAnnouncementChanged({kSong, kSinger, ""}, {"*", "*", ""});
         return Expected{
             R"(PlayerUI.SetAnnouncement({"SongName":"Don't \"Stop\" \\ Me","SingerName":"Anna\nBerg"},)"
             R"({"SongName":"*","SingerName":"*"}))",
             Json::array({{{"SongName", kSong}, {"SingerName", kSinger}}, {{"SongName", "*"}, {"SingerName", "*"}}})};
       }},
      {"the rotation sequence",
       [&] {
         orders.SetSequency(TPlaySequency::pmRotation);
         return Expected{"PlayerUI.SetSequency(3)", Json::array({3})};
       }},
      {"the announcement of orders named for who sings them",
       [&] {
         orders.OnAnnouncementChanged({"a", "b", "Anna"}, {"c", "d", "Ben \"B\""});
         return Expected{R"(PlayerUI.SetAnnouncement({"SongName":"a","SingerName":"b","Performer":"Anna"},)"
                         R"({"SongName":"c","SingerName":"d","Performer":"Ben \"B\""}))",
                         Json::array({{{"SongName", "a"}, {"SingerName", "b"}, {"Performer", "Anna"}},
                                      {{"SongName", "c"}, {"SingerName", "d"}, {"Performer", "Ben \"B\""}}})};
       }},
      {"a history entry: the page gets it alone",
       [&] {
         // A first entry is made and fully drained from both the page and `lines`. Only then can
         // the second show that the new entry is sent by itself and not the whole history, which
         // by now holds two.
         EXPECT_TRUE(histories.MarkStart("100001"));
         EXPECT_EQ(PageCallsTo("PlayHistoriesUI.Add").size(), 1u);
         lines.clear();
         EXPECT_TRUE(histories.MarkStart("100002"));
         const auto items = histories.Items();
         EXPECT_EQ(items.size(), 2u);
         const std::string json = PlayHistoriesToJson({items.back()});
         return Expected{"PlayHistoriesUI.Add(" + json + ")", Json::array({Json::parse(json)})};
       }},
      {"the history cleared",
       [&] {
         EXPECT_TRUE(histories.Clear());
         return Expected{"PlayHistoriesUI.Clear()", Json::array()};
       }},
      {"the player's state",
       [&] {
         player.OnStateChanged(-1);
         return Expected{"PlayerUI.SetState(-1)", Json::array({-1})};
       }},
      {"the volume",
       [&] {
         // The step is not assumed: the value is read back. The comparison makes sure the volume
         // really rose, since a player already at its limit would make the case meaningless.
         const int32_t before = player.Volume();
         player.VolumeAdd();
         const int32_t after = player.Volume();
         EXPECT_GT(after, before);
         return Expected{"PlayerUI.SetVolume(" + std::to_string(after) + ")", Json::array({after})};
       }},
      {"the guide vocal",
       [&] {
         // Read after the toggle, so the case holds whichever way the guide vocal was set at
         // first.
         player.TurnVoice();
         const int on = player.WithVoice() ? 1 : 0;
         return Expected{"PlayerUI.SetVoice(" + std::to_string(on) + ")", Json::array({on})};
       }},
      {"muted",
       [&] {
         EXPECT_FALSE(player.IsMute());
         player.TurnMute();
         return Expected{"PlayerUI.SetMute(1)", Json::array({1})};
       }},
      {"unmuted",
       [&] {
         player.TurnMute();
         return Expected{"PlayerUI.SetMute(0)", Json::array({0})};
       }},
      {"the key",
       [&] {
         EXPECT_TRUE(player.SetTranspose(-2));
         return Expected{"PlayerUI.SetTranspose(-2)", Json::array({-2})};
       }},
      {"the speed",
       [&] {
         EXPECT_TRUE(player.SetTempo(85));
         return Expected{"PlayerUI.SetTempo(85)", Json::array({85})};
       }},
      {"the microphone on",
       [&] {
         voice->OnMicChanged(true);
         return Expected{"PlayerUI.SetMic(1)", Json::array({1})};
       }},
      {"the microphone's level",
       [&] {
         voice->OnLevel(64);
         return Expected{"PlayerUI.SetMicLevel(64)", Json::array({64})};
       }},
      {"a word about the microphone, naming a device with quotes",
       [&] {
         voice->OnNotice("inputFellBack", "USB \"Mic\" 2");
         return Expected{R"(PlayerUI.SetMicNotice("inputFellBack","USB \"Mic\" 2"))",
                         Json::array({"inputFellBack", "USB \"Mic\" 2"})};
       }},
      {"recording on, and a file being written",
       [&] {
         // Two separate flags, each written as 1 or 0 and not as true or false.
         voice->OnRecordChanged(true, true);
         return Expected{"PlayerUI.SetRecording(1,1)", Json::array({1, 1})};
       }},
      {"a title with quotes, a backslash and a line break",
       [&] {
         player.OnTitleChanged(kSong, kSinger);
         return Expected{R"(PlayerUI.SetTitle("Don't \"Stop\" \\ Me","Anna\nBerg"))", Json::array({kSong, kSinger})};
       }},
      {"the duration",
       [&] {
         player.OnDurationChanged(215);
         return Expected{"PlayerUI.SetDuration(215)", Json::array({215})};
       }},
      {"the position",
       [&] {
         player.OnProgressChanged(73);
         return Expected{"PlayerUI.SetProgress(73)", Json::array({73})};
       }},
      {"a cache segment",
       [&] {
         player.OnCacheSegmentCompleted(4194304, 10485760);
         return Expected{"PlayerUI.SetCache(4194304,10485760)", Json::array({4194304, 10485760})};
       }},
      {"the idle viewer",
       [&] {
         player.OnIdleChanged(true);
         return Expected{"PlayerUI.SetViewer(1)", Json::array({1})};
       }},
      {"one monitor only",
       [&] {
         playData->OnProjectionChanged(-1);
         return Expected{"PlayerUI.SetProjection(-1)", Json::array({-1})};
       }},
      {"ready progress",
       [&] {
         player.OnCacheReadyWorking(12.5, 300.25);
         return Expected{"PlayerUI.SetReady(12.5,300.25)", Json::array({12.5, 300.25})};
       }},
      {"wait progress: 15 digits, and a small speed in exponent notation",
       [&] {
         // 0.1 + 0.2 is 0.30000000000000004 as a double; at 15 significant digits it becomes 0.3.
         // The speed is written 1.5E-6, which a script reads back as the same number.
         player.OnCacheWaitWorking(0.1 + 0.2, 0.0000015);
         return Expected{"PlayerUI.SetWait(0.3,1.5E-6)", Json::array({0.3, 0.0000015})};
       }},
      {"an error text with a quote and a line separator",
       [&] {
         // U+2028 counts as a line end inside script strings under older language rules, so the
         // line carries it as a six-character escape. The raw string keeps that escape as text,
         // while the page must receive the single character.
         player.OnError(-3, "bad \"file\"\u2028next");
         return Expected{R"(PlayerUI.SetError(-3,"bad \"file\"\u2028next"))",
                         Json::array({-3, "bad \"file\"\u2028next"})};
       }},
      {"an advertisement",
       [&] {
         player.OnADStart("http://ads.test/a.html?q=\"x\"", 5, 3, "640*360");
         return Expected{R"(PlayerUI.SetAD("http://ads.test/a.html?q=\"x\"",5,3,"640*360"))",
                         Json::array({"http://ads.test/a.html?q=\"x\"", 5, 3, "640*360"})};
       }},
      {"the advertisement ended",
       [&] {
         // The end of an advertisement goes through the same page function, with a blank address
         // and -1 for the first number.
         player.OnADEnd();
         return Expected{R"(PlayerUI.SetAD("_blank",-1,0,""))", Json::array({"_blank", -1, 0, ""})};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lines.clear();
    const Expected expected = c.drive();
    const std::string function = expected.line.substr(0, expected.line.find('('));
    // LinesTo does not run the main loop, so the line must already have been run by the time the
    // event call returned on this thread.
    EXPECT_EQ(LinesTo(function), std::vector<std::string>{expected.line});
    const Json received = PageCallsTo(function);
    EXPECT_EQ(received.size(), 1u) << received.dump();
    // Indexing an empty constant array is undefined, so a missing or doubled call ends this case
    // here and the next one goes on.
    if (received.size() != 1) continue;
    // The ordered JSON type compares objects with their members in sequence, so the order of
    // members is checked as well as their values.
    EXPECT_EQ(received[0], expected.args) << received[0].dump() << "\n" << expected.args.dump();
  }
  SaveShot("page_calls.png");
}

// The recordings' two page functions: the whole list, whatever its names and tags
// hold, when a recording appears in the folder; and the file name (never the path)
// of the one that plays.
TEST_F(PageCalls, TheRecordingsListAndTheOnePlayingReachRecordingsUI) {
  Open();
  const fs::path music = folder / "Music" / "Korvela";
  fs::create_directories(music);
  TRecordings recordings(music);
  LinkRecordingEvents(recordings, playData->Player(), voice.get());
  EXPECT_EQ(recordings.ListJson(), "[]");
  // A name holds no slash (the recorder makes them spaces); quotes and a backslash it may.
  const std::string name = "2027-01-05 20.14.03 – Say \"Hi\" \\ <script> – 小明.ogg";
  // Written outside the watched folder and moved in when finished, so the list meets a complete
  // file in one step and one update is enough.
  ASSERT_TRUE(test::MakeRecording(folder / "made.ogg", 1.0, 440,
                                  {"Say \"Hi\" \\ </script>", "Band", "小明", "2027-01-05T20:14:03"}));
  lines.clear();
  fs::rename(folder / "made.ogg", music / name);
  const Json updates = PageCallsTo("RecordingsUI.Update");
  ASSERT_EQ(updates.size(), 1u) << updates.dump();
  // The argument is a string that holds JSON, not an array, so it has to be parsed a second time
  // below.
  ASSERT_TRUE(updates[0][0].is_string()) << updates.dump();
  EXPECT_EQ(updates[0][0].get<std::string>(), recordings.ListJson());
  const Json list = Json::parse(updates[0][0].get<std::string>());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["file"], name);
  EXPECT_EQ(list[0]["title"], "Say \"Hi\" \\ </script>");
  EXPECT_EQ(list[0]["performer"], "小明");
  EXPECT_EQ(LinesTo("RecordingsUI.Update").size(), 1u);

  const struct { std::string path, shown; } playing[] = {{(music / name).string(), name}, {"", ""}};
  for (const auto& p : playing) {
    SCOPED_TRACE(p.path);
    playData->Player().OnRecordingFileChanged(p.path);
    const Json received = PageCallsTo("RecordingsUI.SetPlaying");
    ASSERT_EQ(received.size(), 1u) << received.dump();
    EXPECT_EQ(received[0], Json::array({p.shown}));
  }
  // `recordings` is a local and ends with this test, while the player lives on until TearDown, so
  // the handler linked for it is dropped here. The voice's handler is dropped at the end for the
  // same reason.
  playData->Player().OnRecordingFileChanged = nullptr;

  // The one being recorded is marked while its song is sung, and no longer after.
  for (const bool now : {true, false}) {
    SCOPED_TRACE(now);
    lines.clear();
    // A file name marks that entry as being recorded, and an empty one marks none. Each change
    // sends the whole list again, whose single entry is at index 0.
    voice->OnRecordingFileChanged(now ? name : std::string());
    const Json marked = PageCallsTo("RecordingsUI.Update");
    ASSERT_EQ(marked.size(), 1u) << marked.dump();
    EXPECT_EQ(Json::parse(marked[0][0].get<std::string>())[0]["recording"], now);
  }
  voice->OnRecordingFileChanged = nullptr;
}

TEST_F(PageCalls, AnEventOnAWorkerThreadRunsItsLineOnTheMainThread) {
  Open();
  std::thread worker([&] { playData->Player().OnCacheReadyWorking(50, 1024); });
  // Joined before the main loop runs again, so raising the event must not wait for the main
  // thread; if it did, both threads would wait for ever. PageCallsTo then runs the loop, which
  // lets the line through.
  worker.join();
  const Json received = PageCallsTo("PlayerUI.SetReady");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], Json::array({50, 1024}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "PlayerUI.SetReady(50,1024)");
  EXPECT_TRUE(lines[0].onMainThread);
}

TEST_F(PageCalls, LinesWithoutAMainWindowGoNowhere) {
  Open();
  main.reset();
  // The modules outlive the window: their events find no page, and nothing of
  // them is kept for a later one.
  playData->Player().OnStateChanged(1);
  telnet->OnTelnetHint("x");
  // Both events still reached the recorder installed by Open, so they were raised and turned into
  // lines; what is tested is that they stop there.
  EXPECT_EQ(lines.size(), 2u);
  main = harness->OpenMainForm();
  playData->Player().OnStateChanged(2);
  // Lines reach the page in order: a kept one would come first.
  Json all = Json::array();
  // Collects every call, not just those to one function, so a line kept from before the window
  // opened could not go unnoticed.
  PumpUntil(
      [&] {
        for (const Json& call : Json::parse(RunJs(main->View(), "const c = calls; calls = []; return c;")))
          all.push_back(call);
        return !all.empty();
      },
      20000);
  EXPECT_EQ(all, Json::parse(R"([["PlayerUI.SetState",[2]]])"));
}

// The service's forced-offline notice, and the close that follows it or an ordinary one.
class ServiceClose : public PageCalls {
 protected:
  // The connection configured with a status report every second, alice logged in.
  void Connect() {
    // Set before the connection starts, so its first request for the configuration already gets
    // the short interval of 1000 ms.
    service.Answer("GET_APPCONFIG", R"({"AppKey":"k","AppFrequency":{"Interval":1000}})");
    Open(&service);
    // The page's Application.Close() closes the window as an ordinary close.
    main->PageCalls().Add("TExtensionJsApplication.Close",
                          [this](const PageArgs&, TPageReply&) { gtk_window_close(main->Window()); });
    // What start-up does when the window goes.
    main->OnClosed = [this] {
      // The timer stops first, so no status report can follow the log-out. `closed` is set last,
      // so a test waiting for it knows that any log-out has been asked for.
      telnet->Stop();
      if (!main->ForcedExit()) telnet->DoLogOut(true);
      closed = true;
    };
    telnet->Start();
    ASSERT_TRUE(PumpUntil([&] { return telnet->Prepare() == TPrepareState::psPrepared; }, 30000));
    telnet->DoLogIn("alice", "secret");
    // Waits for the answer to reach the page, so the tests begin with a log-in that is complete.
    const Json login = PageCallsTo("ApplicationUI.UpdateLogin");
    ASSERT_EQ(login.size(), 1u);
    ASSERT_EQ(login[0][0]["Code"], 1);
  }
  // The log-out reports the service received: status reports with IsOnline 0.
  size_t LogOuts() {
    // Params arrives as a string of JSON and is parsed again. Reports sent while online are
    // skipped, so the periodic ones do not count.
    size_t count = 0;
    for (const auto& r : service.RequestsOf("NOTIFY_MYSTATUS"))
      if (nlohmann::json::parse(r["Params"].get<std::string>())["IsOnline"] == 0) ++count;
    return count;
  }

  test::ProtocolService service;
  bool closed = false;
};

TEST_F(ServiceClose, ForcedOfflineShowsTheMessageAndClosesWithoutLogOut) {
  // A failed ASSERT inside Connect only leaves Connect; this wrapper makes it end the test too.
  ASSERT_NO_FATAL_FAILURE(Connect());
  // Set only after the log-in, so the next periodic report, about a second later, is the one that
  // gets the notice.
  service.Fail("NOTIFY_MYSTATUS", "offline");
  const Json shown = PageCallsTo("ApplicationUI.ShowMessage");
  ASSERT_EQ(shown.size(), 1u);
  // Member for member, in this order; no check box.
  EXPECT_EQ(shown[0][0].dump(),
            R"j({"Title":"","Text":"您的账号在另一地点登录，程序将被强行关闭！","CanClose":false,)j"
            R"j("Buttons":[{"ID":"ID_YES","Caption":"确定","OnClick":"Application.Close()","OnClickWithChecked":""}],)j"
            R"j("DefaultButton":0,"IsModal":true})j");
  // The service and the player have stopped; the close will skip the log-out.
  EXPECT_TRUE(main->ForcedExit());
  EXPECT_FALSE(telnet->TimerEnabled());
  EXPECT_FALSE(playData->Player().OrderTimerEnabled());
  SaveShot("forced_offline.png");

  // The page's only button.
  RunJs(main->View(), "document.getElementById('ok').click();");
  ASSERT_TRUE(PumpUntil([&] { return closed; }, 20000));
  playData.reset();  // the player leaves the connection first, as at the program's end
  telnet.reset();    // waits for any request still on the wire
  // Counted only after the connection is gone, so a log-out still on its way would have been seen.
  EXPECT_EQ(LogOuts(), 0u);
  // Shows that status reports were recorded at all; without it, the zero above could mean that
  // nothing was counted.
  EXPECT_GE(service.RequestsOf("NOTIFY_MYSTATUS").size(), 1u);
}

TEST_F(ServiceClose, AnOrdinaryCloseLogsOutFirst) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  EXPECT_FALSE(main->ForcedExit());
  // Takes the same route as the message's button, but without a notice before it, so ForcedExit
  // stays false and OnClosed sends the log-out.
  RunJs(main->View(), "Application.Close();");
  ASSERT_TRUE(PumpUntil([&] { return closed; }, 20000));
  EXPECT_FALSE(telnet->TimerEnabled());
  playData.reset();
  telnet.reset();
  EXPECT_EQ(LogOuts(), 1u);
}

}  // namespace
}  // namespace korvela
