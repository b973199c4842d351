// The page calls of the program, made from a real page: each walk goes through a
// table of calls with their arguments, what the page gets back and what the call
// does to the owners of the work — the play database and the queue, the settings
// file, the reference service's request log, the player playing through clipwell
// (headless), the download orders and the second-screen window. Runs on an own
// X server with two outputs, the second one unplugged until a walk plugs it in.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "bridge/lum_pipe.h"
#include "bridge/page_handlers.h"
#include "cache/down_data.h"
#include "cache/url_names.h"
#include "guests/guest_server.h"
#include "platform/cookie_store.h"
#include "platform/main_thread.h"
#include "player/media_host_process.h"
#include "player/play_data.h"
#include "player/second_screen.h"
#include "player/wav_probe.h"
#include "service/service_test_support.h"
#include "service/telnet_data.h"
#include "shell/sub_video_form.h"
#include "state/app_setting.h"
#include "state/main_data.h"
#include "support/temp_dir.h"
#include "support/web_harness.h"
#include "voice/recording_fixtures.h"
#include "voice/recordings.h"
#include "voice/voice.h"
#include "voice/voice_room.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using test::TwoMonitorTestEnvironment;

// The initializer runs before main, so googletest knows the environment before the first test
// starts. It takes ownership of the object; the variable is there only to make the call happen,
// hence maybe_unused.
[[maybe_unused]] auto* const kDisplay = testing::AddGlobalTestEnvironment(new TwoMonitorTestEnvironment);

constexpr uint32_t kLong = 60000;  // generous: a loaded machine

// SetUp writes this page as both Index.kx and Video.kx. The last test compares the body's text to
// show that the page outlived the failing handlers, so a change of the text has to be made there
// too.
constexpr const char* kPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="background:white">page calls</body></html>)";

// One row: the call as the page writes it ("#500001" stands for the id of the
// order of that song), what the page gets back (null: the call does not wait),
// and the effect to find afterwards. `before` prepares the row where the walk so
// far does not.
struct Case {
  // Walk puts "return " before it and ";" after it, so this has to be a single JavaScript
  // expression. A longer one such as JSON.parse(...).map(...) works as well.
  std::string call;
  // A function and not a value, because it runs after the call has come back: a row can then
  // expect something that exists only by that time, such as the key received at log-in.
  std::function<Json()> result;
  // Runs after the answer was compared; left empty when the answer says enough.
  std::function<void()> effect = {};
  // Comes last in the braces but runs first, even before the "#" numbers in the call are replaced
  // by ids.
  std::function<void()> before = {};
};

// The value is copied into the function, so a temporary may be passed. Json keeps the type apart:
// Is(1) does not match true, so a row also fixes whether a call answers with a number, as GetMic
// does, or with a boolean, as SetMic does.
std::function<Json()> Is(Json value) {
  return [value] { return value; };
}
const std::function<Json()> kNoWait = [] { return Json(); };

// The page's answer as JSON; a call that does not wait hands back undefined.
Json Answer(const std::string& got) {
  // "undefined" is not JSON and would be reported as unreadable; as null it equals what kNoWait
  // returns. A call that really answers null would look the same here.
  if (got == "undefined") return Json();
  // Parsing with exceptions switched off gives a discarded value for bad text. It is turned into a
  // string that shows the text, so the row fails with a readable difference and the walk goes on.
  const Json parsed = Json::parse(got, nullptr, false);
  return parsed.is_discarded() ? Json("<unreadable: " + got + ">") : parsed;
}

// A text as the escaping writer of the records for the page puts it: "/" as "\/".
std::string SlashEscaped(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '/' ? std::string("\\/") : std::string(1, c);
  return out;
}

// Fixture that builds the owners of the work around a real page. A call starts as script in the
// main window's page, passes through the window's call table to the registered handlers and ends
// at the settings, the service, the player, the downloads, the guests, the voice or the
// recordings, where the test looks for its effect. Every test gets new folders, a new service and
// a new player.
class PageHandlers : public testing::Test {
 protected:
  // The order matters: pages are on disk before the web harness is made, and the service
  // connection and the harness's state exist before the play data that is constructed from them.
  void SetUp() override {
    // The display is shared by all tests of this program and one of them plugs in the second
    // output, so each test begins by resetting it.
    ASSERT_TRUE(TwoMonitorTestEnvironment::Display().Reset());
    ::setenv("KORVELA_DEBUG_LOG", log.c_str(), 1);
    ::setenv("KORVELA_MEDIA_HEADLESS", "1", 1);
    // Both variables are set before this start because a process gets a copy of the environment
    // when it is started; one already running would not see them.
    ASSERT_TRUE(host.Start(KORVELA_CLIPWELL_PATH));
    test::WriteKxPage(folder / "ui" / "Index.kx", kPage);
    test::WriteKxPage(folder / "ui" / "Video.kx", kPage);
    // The folder "disk" plays the part of a drive, and its cache folder exists from the start so
    // that CacheSongs can put files into it.
    fs::create_directories(drive / kCacheFolderName);
    harness = std::make_unique<test::WebHarness>(folder.path());

    TTelnetParts parts;
    parts.linkBook = test::LinkBookFor(service.TelnetUrl(), service.DetectUrl());
    parts.network = std::make_shared<test::FakeNetwork>();
    parts.cookies = &cookies;
    telnet = std::make_unique<TTelnetDataDM>(std::move(parts));
    telnet->Start();
    // Prepare is called again on each round of the wait, until it reports psPrepared and the
    // connection is also ok.
    ASSERT_TRUE(PumpUntil([&] { return telnet->Prepare() == TPrepareState::psPrepared && telnet->IsOk(); }, kLong));
    // The Application.Update row counts all requests before and after the call, so a report sent
    // by the timer in between would make it fail.
    telnet->Stop();  // no status reports in between

    TPlayerParts playerParts;
    const std::string root = drive.string() + "/";
    // The three functions take the place of the machine's real drives: the list holds only the
    // test's folder, the second gives 1ull << 32, that is 4294967296, for any path, and the third
    // says true for any path. The outcome therefore does not depend on the disks of the computer
    // that runs the test.
    playerParts.drives = {[root] { return std::vector<std::string>{root}; },
                          [](const std::string&) { return 1ull << 32; }, [](const std::string&) { return true; }};
    playData = std::make_unique<TPlayDataDM>(harness->state(), *telnet, std::move(playerParts), DataFile());
    playData->SetSecondScreen(
        std::make_unique<TSecondScreen>(*LumScreen(), SubVideoFactory(harness->browser(), [] { return nullptr; })));
    // Keeps every status in the order reported, so a row can check the whole list or only the last
    // entry.
    playData->OnProjectionChanged = [this](int32_t status) { projections.push_back(status); };
  }

  // The window goes first, since its handlers were registered with the objects below. Left to the
  // destructors, guests, voice and recordings would be destroyed before the window, because they
  // are declared after it. The play data goes before the connection it was built on, and the
  // harness goes last.
  void TearDown() override {
    main.reset();
    voice.reset();
    recordings.reset();
    guests.reset();
    playData.reset();
    telnet.reset();
    harness.reset();
    ::unsetenv("KORVELA_DEBUG_LOG");
    // The next test starts from the first-run settings.
    std::filesystem::remove(TLumAppSetting::SettingsFile());
  }

  // The main window with the program's handlers; `first` may put handlers ahead of them.
  void OpenMainWindow(const std::function<void(TPageCallTable&)>& first = {}) {
    // guests, voice and recordings are handed over as plain pointers at this moment and are null
    // unless the test has made them. A test that needs one creates it before it opens the window.
    // An ASSERT in here leaves only this function, not the test.
    main = harness->OpenMainForm();
    ASSERT_NE(main, nullptr);
    if (first) first(main->PageCalls());
    RegisterPageHandlers(main->PageCalls(),
                         {harness->state(), *telnet, *playData, downData, guests.get(), voice.get(), recordings.get()});
  }

  // Rows share one page and one state and build on each other: DeleteOrder('small') answers true
  // in one row and false in a later one. Moving or removing a row can therefore change what the
  // following rows should expect.
  void Walk(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.call);
      if (c.before) c.before();
      const std::string got = test::RunJs(main->View(), "return " + WithOrderIds(c.call) + ";");
      // c.result() is evaluated only now, after the call, so it sees the state the call left
      // behind.
      EXPECT_EQ(Answer(got), c.result()) << got;
      if (c.effect) c.effect();
    }
    // A handler that fails still gives the page an empty answer such as 0 or "", and a row that
    // expects just that would pass. The log shows the failure, and it covers the whole test so far
    // because each test has a log of its own.
    EXPECT_EQ(FailedCalls(), "");
  }

  // Turns "PlayOrders.Move(#500003, 0)" into the same call with that order's id in place of
  // "#500003"; everything between the matches is copied as it stands. This happens row by row
  // because the ids exist only after an earlier row has added the orders. A song that is not in
  // the queue becomes -1.
  std::string WithOrderIds(const std::string& call) {
    static const std::regex order("#([0-9]+)");
    std::string out;
    std::sregex_iterator it(call.begin(), call.end(), order), end;
    size_t at = 0;
    for (; it != end; ++it) {
      out += call.substr(at, it->position() - at) + std::to_string(IdOf((*it)[1]));
      at = it->position() + it->length();
    }
    return out + call.substr(at);
  }

  // Waits for `done`; reports `what` when it does not come.
  static void Eventually(const std::function<bool()>& done, const std::string& what) {
    EXPECT_TRUE(PumpUntil(done, kLong)) << what;
  }

  // The service got `cmd` with PARAMS for which `match` holds.
  bool Requested(const std::string& cmd, const std::function<bool(const Json&)>& match) {
    // Params is itself a string that holds JSON, so it needs a parse of its own; one that cannot
    // be read is passed over. All logged requests of the command are searched, so a matching one
    // caused by an earlier row counts as well.
    for (const Json& r : service.RequestsOf(cmd)) {
      const Json params = Json::parse(r["Params"].get<std::string>(), nullptr, false);
      if (!params.is_discarded() && match(params)) return true;
    }
    return false;
  }
  void ExpectRequest(const std::string& cmd, const std::function<bool(const Json&)>& match) {
    // The request reaches the service some time after the call returned, hence the wait. A missing
    // one is recorded as a failure, but the walk goes on.
    Eventually([&] { return Requested(cmd, match); }, "no matching " + cmd + " request");
  }
  // The player reported one property with this value.
  void ExpectPlayerReport(int property, const std::string& value) {
    ExpectRequest("NOTIFY_MYPLAYER", [&](const Json& p) {
      // A report without Properties counts as an empty list and simply does not match. Values
      // travel as text, so a volume of 60 is looked for as "60".
      for (const Json& e : p.value("Properties", Json::array()))
        if (e.value("PropertyId", 0) == property && e.value("PropertyValue", "") == value) return true;
      return false;
    });
  }
  // The queue reported a change with the song numbers after it.
  void ExpectOrderReport(int action, const std::string& songNumbers) {
    ExpectRequest("NOTIFY_MYORDER", [&](const Json& p) {
      // 12 is the user id that LogIn sets. The default "?" keeps a request without Orders from
      // passing as a report of the emptied queue, whose Orders is "".
      return p.value("UserId", 0) == 12 && p.value("Action", 0) == action && p.value("Orders", "?") == songNumbers;
    });
  }

  bool LogHasLine(const std::string& start) const {
    // The file is read anew on each call. rfind with position 0 looks only at the start of the
    // line, so the same words further in do not count.
    std::istringstream lines(test::ReadFile(log));
    for (std::string line; std::getline(lines, line);)
      if (line.rfind(start, 0) == 0) return true;
    return false;
  }
  // The log lines of page calls whose handler failed.
  std::string FailedCalls() const {
    // A failed handler leaves a line such as "Error.TExtensionJsPlayer.VolumeAdd: ...". The lines
    // are returned whole, so a failing comparison with "" prints what went wrong.
    std::string failed;
    std::istringstream lines(test::ReadFile(log));
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("Error.TExtensionJs", 0) == 0) failed += line + "\n";
    return failed;
  }

  void LogIn() {
    // Sets the user straight into the state, with no log-in request, for tests where the log-in
    // itself is not the subject. The id has to agree with the one in ExpectOrderReport.
    TKxUser user;
    user.UserId = 12;
    harness->state().SetMyInfo(user);
  }

  // The cache file name of a song's address as the service gives it.
  std::string CacheName(const std::string& number) const {
    // The name is computed from the full address under which the service offers the song, so a
    // file put into the cache under it is the one the player looks for.
    return CacheFileNameFromUrl(service.Url("/songs/" + number + ".mp4"));
  }

  // Songs the service serves, already complete in the cache folder so they play at
  // once; the first at 440 Hz, the second at 880 Hz.
  void CacheSongs(const std::vector<std::string>& numbers) {
    // Collects one "name=size" line per song under the [FileSize] heading and is written as
    // cache.dat after all copies are made. The size is taken from the served file, of which the
    // cached one is an exact copy.
    std::string cacheIndex = "[FileSize]\n";
    int hz = 440;
    for (const std::string& number : numbers) {
      const fs::path song = service.Root() / "songs" / (number + ".mp4");
      fs::create_directories(song.parent_path());
      // The ASSERT ends only CacheSongs. The tests call it within ASSERT_NO_FATAL_FAILURE so that
      // they stop too.
      ASSERT_TRUE(test::MakeBulkyClip(song, 60, hz, 256000));
      const std::string name = CacheName(number);
      fs::copy_file(song, drive / kCacheFolderName / name);
      cacheIndex += name + "=" + std::to_string(fs::file_size(song)) + "\n";
      hz *= 2;
    }
    test::WriteFile(drive / kCacheFolderName / "cache.dat", cacheIndex);
  }

  // The play data and the lists that tests open for comparison use this same file.
  std::string DataFile() const { return (dir / "ikx.dat").string(); }
  TInetPlayer& Player() { return playData->Player(); }
  TKxPlayOrderList& Orders() { return playData->PlayOrders(); }
  // Gives the first order with that song number, or -1 when the queue has none.
  int32_t IdOf(const std::string& songNumber) {
    for (TKxPlayOrder* o : Orders().Items())
      if (o->SongNumber() == songNumber) return o->OrderId;
    return -1;
  }
  std::string Selected() {
    // Nothing selected gives an empty string, which equals no song number used in the tests.
    TKxPlayOrder* o = Orders().SelectedItem();
    return o != nullptr ? o->SongNumber() : "";
  }
  // The queue as the play database holds it.
  std::string StoredSongNumbers() const {
    // A second list loads the queue from the database file, so it shows what was really stored and
    // not what the running player holds in memory.
    TKxPlayOrderList stored(DataFile(), TPlayListMode::plmHome);
    stored.Load();
    return stored.SongNumbers();
  }
  static std::string OrdersJson(const std::vector<std::string>& numbers) {
    // The text is placed between single quotes in the script, which works because dump writes
    // double quotes and the values contain no single quote.
    Json list = Json::array();
    for (const std::string& n : numbers)
      list.push_back(
          {{"Source", "page"}, {"Song", {{"SongNumber", n}, {"SongName", "歌 " + n}, {"SingerName", "甲"}}}});
    return list.dump();
  }
  // Null when there is no second-screen window; SubVideoShown then answers false.
  TSubVideoForm* SubVideo() const { return dynamic_cast<TSubVideoForm*>(playData->SecondScreen()->SubVideoForm()); }
  bool SubVideoShown() const { return SubVideo() != nullptr && SubVideo()->Shown(); }

  // Declared ahead of the members whose initializers use it, the log path, the drive and the
  // cookie store. Members are destroyed in reverse order, so the folder outlives them.
  test::TempDir dir;
  test::TempDir folder;  // the program folder: pages, installer
  fs::path log = dir / "korvela.log";
  fs::path drive = dir / "disk";
  test::ProtocolService service;
  TMediaHostProcess host;
  TCookieStore cookies{dir / "cookies"};
  std::unique_ptr<test::WebHarness> harness;
  std::unique_ptr<TTelnetDataDM> telnet;
  std::unique_ptr<TPlayDataDM> playData;
  TDownDataDM downData;
  std::unique_ptr<TMainForm> main;
  std::unique_ptr<TGuestServer> guests;     // made by the tests of requests from phones
  std::unique_ptr<TVoice> voice;            // the microphone, for the tests that sing
  std::unique_ptr<TRecordings> recordings;  // the user's recordings, for the tests that play them
  std::vector<int32_t> projections;
};

TEST_F(PageHandlers, ApplicationReachesTheSettingsTheStateAndTheService) {
  // No LogIn here: the first GetAppKey row expects an empty key, and the user arrives only through
  // the StartLogin row.
  OpenMainWindow();
  const std::string urls = R"({"Catalogue":")" + SlashEscaped(service.Url("/catalogue")) + R"(","Home":")" +
                           SlashEscaped(service.Url("/ui/Index.html")) + R"("})";
  TMainDataDM& state = harness->state();
  size_t requestsBefore = 0;
  Walk({
      {"Application.GetAppUrls()", Is(urls)},
      {"Application.GetAppKey()", Is("")},
      {"Application.StartLogin('alice', 'secret')", kNoWait,
       [&] {
         // The request alone is not enough: user and key are set when the service's answer comes
         // back, so the next check waits for them. The rows below rely on user 12.
         ExpectRequest("DO_LOGIN", [](const Json& p) {
           return p.value("UserName", "") == "alice" && p.value("Password", "") == "secret";
         });
         Eventually([&] { return state.MyInfo().UserId == 12 && state.MyKey().size() == 32; }, "no user after log-in");
       }},
      {"Application.GetAppKey()", [&] { return Json(state.MyKey()); }},
      {"Application.RefreshMyInfo()", kNoWait,
       [&] { ExpectRequest("GET_MYINFO", [](const Json& p) { return p.value("UserId", 0) == 12; }); }},
      {"Application.AddCount(3, '歌 7', 'ok')", kNoWait,
       [&] {
         // The three arguments arrive as Action, ObjectId and ActResult; the user id is not among
         // them and is added from the logged-in user.
         ExpectRequest("NOTIFY_MYACTION", [](const Json& p) {
           return p.value("UserId", 0) == 12 && p.value("Action", 0) == 3 && p.value("ObjectId", "") == "歌 7" &&
                  p.value("ActResult", "") == "ok";
         });
       }},
      {"Application.GetUsed('tip.first')", Is(false)},
      {"Application.SetUsed('tip.first')", Is(true),
       [] { EXPECT_TRUE(TLumAppSetting().GetAsBoolean("tip.first", false)); }},
      {"Application.GetUsed('tip.first')", Is(true)},
      {"Application.GetSettings('{\"VolumeMax\":0,\"歌手\":\"无\"}')", Is(R"({"VolumeMax":100,"歌手":"无"})")},
      {"Application.SetSettings('{\"VolumeMax\":80,\"歌手\":\"张三\"}')", Is(true),
       [] {
         // The number is stored as a number and the text as text, also under a key that is not
         // ASCII. The next row sends a list instead of an object, is refused and leaves the 80 in
         // place.
         TLumAppSetting stored;
         EXPECT_EQ(stored.GetAsInteger("VolumeMax", 0), 80);
         EXPECT_EQ(stored.GetAsString("歌手", ""), "张三");
       }},
      {"Application.SetSettings('[\"VolumeMax\"]')", Is(false),
       [] { EXPECT_EQ(TLumAppSetting().GetAsInteger("VolumeMax", 0), 80); }},
      {"Application.GetSettings('{\"VolumeMax\":0,\"歌手\":\"无\"}')", Is(R"({"VolumeMax":80,"歌手":"张三"})")},
      {"Application.GetState('DISPLAY_COUNT')", Is(1)},
      {"Application.GetState('FORCE_INSTALL')", Is(0)},
      {"Application.GetState('FORCE_INSTALL')", Is(1), [&] { state.SetInstallInfo({}); },
       [&] {
         // This is the row's `before`: Necessary 2 makes FORCE_INSTALL answer 1. The effect,
         // written above it but run afterwards, puts the empty info back.
         state.SetInstallInfo({2, "http://installer.test/setup.bin"});
       }},
      {"Application.GetState('display_count')", Is(-1)},
      // Reaches the program and does nothing there: no request to the service, no failure.
      {"Application.Update()", kNoWait,
       [&] {
         // To show that nothing is sent, the test gives a late request 300 ms to turn up and then
         // compares the counts.
         PumpFor(300);
         EXPECT_EQ(service.Requests().size(), requestsBefore);
       },
       [&] { requestsBefore = service.Requests().size(); }},
      {"Application.StartLogout()", kNoWait,
       [&] {
         // The default of 1 for IsOnline means that a request without the field is not taken for a
         // log-out.
         ExpectRequest("NOTIFY_MYSTATUS",
                       [](const Json& p) { return p.value("UserId", 0) == 12 && p.value("IsOnline", 1) == 0; });
       }},
  });
}

TEST_F(PageHandlers, PlayOrdersAndPlayHistoriesChangeTheQueueThroughThePlayer) {
  // Comes before any order is added, because ExpectOrderReport only accepts reports for user 12.
  LogIn();
  OpenMainWindow();
  const std::string three = OrdersJson({"500001", "500002", "500003"});
  Walk({
      {"PlayOrders.GetCount()", Is(0)},
      {"PlayOrders.GetData(20, 1)", Is(R"({"List":[],"Page":{"PageSize":20,"PageCount":0,"PageNo":1}})")},
      {"PlayOrders.Add('" + three + "')", kNoWait,
       [&] {
         // One change is checked in three places: the queue in memory, the queue in the database
         // and the report to the service.
         EXPECT_EQ(Orders().SongNumbers(), "500001,500002,500003");
         EXPECT_EQ(StoredSongNumbers(), "500001,500002,500003");
         ExpectOrderReport(1, "500001,500002,500003");
       }},
      {"PlayOrders.Add('not a list')", kNoWait, [&] { EXPECT_EQ(Orders().Count(), 3); }},
      {"PlayOrders.GetCount()", Is(3)},
      {"PlayOrders.GetSongNos()", Is("500001,500002,500003")},
      {"PlayOrders.GetData(2, 1)", [&] { return Json(Orders().GetData(2, 1)); },
       [&] {
         // Three orders at two per page make two pages: 3 / 2 is rounded up. The empty queue above
         // has PageCount 0 while PageNo stays 1.
         const Json page = Json::parse(Orders().GetData(2, 1));
         ASSERT_EQ(page["List"].size(), 2u);
         EXPECT_EQ(page["List"][1]["Song"]["SongNumber"], "500002");
         EXPECT_EQ(page["List"][1]["Song"]["SongName"], "歌 500002");
         EXPECT_EQ(page["Page"], Json::parse(R"({"PageSize":2,"PageCount":2,"PageNo":1})"));
       }},
      {"PlayOrders.GetData(2, 2)", [&] { return Json(Orders().GetData(2, 2)); },
       [&] { EXPECT_EQ(Json::parse(Orders().GetData(2, 2))["List"][0]["Song"]["SongNumber"], "500003"); }},
      {"PlayOrders.Move(#500003, 0)", kNoWait,
       [&] {
         // Positions count from 0, so the third order goes to the front: 1,2,3 becomes 3,1,2. In
         // the rows that follow, position 3 is one past the last and means the end, giving 3,2,1,
         // while 9 lies beyond that and changes nothing.
         EXPECT_EQ(Orders().SongNumbers(), "500003,500001,500002");
         EXPECT_EQ(StoredSongNumbers(), "500003,500001,500002");
         ExpectOrderReport(4, "500003,500001,500002");
       }},
      {"PlayOrders.Move(#500001, 3)", kNoWait, [&] { EXPECT_EQ(Orders().SongNumbers(), "500003,500002,500001"); }},
      {"PlayOrders.Move(#500001, 9)", kNoWait, [&] { EXPECT_EQ(Orders().SongNumbers(), "500003,500002,500001"); }},
      {"PlayOrders.Jump(#500003, 2)", kNoWait,
       [&] {
         // For Jump the number is the place the order has afterwards: from 3,2,1 the order 500003
         // goes to index 2 and the queue is 2,1,3. The service gets the same action, 4, as for
         // Move.
         EXPECT_EQ(Orders().SongNumbers(), "500002,500001,500003");
         EXPECT_EQ(StoredSongNumbers(), "500002,500001,500003");
         ExpectOrderReport(4, "500002,500001,500003");
       }},
      {"PlayOrders.SetSequency(1)", kNoWait, [&] { EXPECT_EQ(Orders().Sequency(), TPlaySequency::pmRandom); }},
      {"PlayOrders.SetSequency(7)", kNoWait, [&] { EXPECT_EQ(Orders().Sequency(), TPlaySequency::pmRandom); }},
      {"PlayOrders.SetSequency(3)", kNoWait, [&] { EXPECT_EQ(Orders().Sequency(), TPlaySequency::pmRotation); }},
      // The service hears the turns as the queue order: it knows the original three.
      {"Player.TurnSequency()", Is(1),
       [&] {
         // Rotation is the last value, so turning once more wraps round to the queue order.
         // SetSequency(7) above is outside the values and left the sequence as it was.
         EXPECT_EQ(Orders().Sequency(), TPlaySequency::pmQueue);
         ExpectPlayerReport(5, "0");
       }},
      {"PlayOrders.SetSequency(0)", kNoWait, [&] { EXPECT_EQ(Orders().Sequency(), TPlaySequency::pmQueue); }},
      // An order named for who sings it keeps the name, in the queue and in the play database.
      {R"(PlayOrders.Add('[{"Source":"web","Performer":"Anna","Song":{"SongNumber":"500004"}}]'))", kNoWait,
       [&] {
         ASSERT_EQ(Orders().Count(), 4);
         EXPECT_EQ(Orders()[3].Performer, "Anna");
         std::vector<std::unique_ptr<TKxPlayOrder>> stored;
         // Reads the stored orders directly from the database, which shows that Performer is saved
         // and not merely kept in memory.
         ASSERT_TRUE(TPlayOrderData::LoadAll(Orders().Data(), stored));
         ASSERT_EQ(stored.size(), 4u);
         EXPECT_EQ(stored[3]->Performer, "Anna");
       }},
      {"PlayOrders.GetData(1, 4)", [&] { return Json(Orders().GetData(1, 4)); },
       [&] { EXPECT_EQ(Json::parse(Orders().GetData(1, 4))["List"][0]["Performer"], "Anna"); }},
      {"PlayOrders.Delete('#500004')", kNoWait, [&] { EXPECT_EQ(Orders().Count(), 3); }},
      {"PlayHistories.GetCount()", Is(0)},
      {"PlayOrders.Start(#500001)", kNoWait,
       [&] {
         // The order is selected as soon as the call returns, but the history entry comes only
         // after the service has delivered the address, hence the wait below.
         EXPECT_EQ(Selected(), "500001");
         ExpectRequest("GET_SONGADDR", [](const Json& p) { return p.value("SongNumber", "") == "500001"; });
         // Once the address is in, the start goes on and the song is in the history.
         Eventually([&] { return playData->PlayHistories().Count() == 1; }, "no history of the started song");
       }},
      {"PlayOrders.Start(999999)", kNoWait, [&] { EXPECT_EQ(Selected(), "500001"); }},
      {"PlayHistories.GetCount()", Is(1)},
      {"PlayHistories.GetData(20, 1)", [&] { return Json(playData->PlayHistories().GetData(20, 1)); },
       [&] {
         const Json page = Json::parse(playData->PlayHistories().GetData(20, 1));
         ASSERT_EQ(page["List"].size(), 1u);
         EXPECT_EQ(page["List"][0]["SongNumber"], "500001");
       }},
      {"PlayOrders.Delete('#500001')", kNoWait,
       [&] {
         EXPECT_EQ(Orders().SongNumbers(), "500002,500003");
         EXPECT_EQ(StoredSongNumbers(), "500002,500003");
         // The queue was 2,1,3 with 500001 playing. Without it 500002 and 500003 remain, and the
         // one that came after the deleted order is selected, not the first of the queue.
         ExpectOrderReport(2, "500002,500003");
         // The playing order went; the one that followed it is next (start on run).
         Eventually([&] { return Selected() == "500003"; }, "the next order did not follow");
       }},
      {"PlayOrders.Clear()", kNoWait,
       [&] {
         EXPECT_EQ(Orders().Count(), 0);
         EXPECT_EQ(StoredSongNumbers(), "");
         ExpectOrderReport(3, "");
       }},
      {"PlayHistories.Clear()", kNoWait,
       [&] {
         EXPECT_EQ(playData->PlayHistories().Count(), 0);
         // Loaded afresh from the same file, to show that Clear emptied the stored history too.
         TKxPlayHistoryList stored(DataFile());
         stored.Load();
         EXPECT_EQ(stored.Count(), 0);
       }},
      {"PlayHistories.GetCount()", Is(0)},
  });
}

TEST_F(PageHandlers, PlayerCommandsReachThePlayingPlayerAndTheSecondScreen) {
  // Two songs complete in the cache folder, so they play at once.
  ASSERT_NO_FATAL_FAILURE(CacheSongs({"600001", "600002"}));
  // User and orders are in place before the window opens, so the first PlayNext has something to
  // start.
  LogIn();
  ASSERT_TRUE(Player().OrdersAdd(OrdersJson({"600001", "600002"})));
  OpenMainWindow();

  auto playing = [&](const std::string& number) {
    Eventually(
        [&] {
          // Three conditions together: the order is selected, the state is 1 (playing), and the
          // open file is the prepared copy in the cache. The state alone could still belong to the
          // song before.
          return Selected() == number && Player().State() == 1 &&
                 fs::path(Player().FileName()).filename() == CacheName(number);
        },
        number + " does not play");
  };
  // Filled by the rows' `before` functions, so the rows do not assume a start value but only that
  // the call changed it.
  bool voiceBefore = false;
  uint32_t idleBefore = 0;
  Walk({
      {"Player.PlayNext()", Is(1),
       [&] {
         playing("600001");
         ExpectRequest("GET_SONGADDR", [](const Json& p) { return p.value("SongNumber", "") == "600001"; });
       }},
      {"Player.TurnPlay()", Is(1),
       [&] {
         // The state goes from 1, playing, to 2, paused, and the next row's same call brings it
         // back to 1.
         Eventually([&] { return Player().State() == 2; }, "not paused");
         ExpectRequest("NOTIFY_MYPLAYER", [](const Json& p) { return p["Properties"][0].value("PropertyId", 0) == 1; });
       }},
      {"Player.TurnPlay()", Is(1), [&] { Eventually([&] { return Player().State() == 1; }, "not playing again"); }},
      {"Player.SetProgress(20000)", kNoWait,
       [&] { Eventually([&] { return Player().Progress() >= 20000; }, "the position did not move on"); }},
      {"Player.Replay()", Is(1),
       [&] {
         // The row before moved the position to 20000 or later, so a position between 0 and 15000
         // can only come from a new start. The selected order has to stay the same.
         Eventually([&] { return Player().State() == 1 && Player().Progress() > 0 && Player().Progress() < 15000; },
                    "the song did not start again");
         EXPECT_EQ(Selected(), "600001");
       }},
      {"Player.PlayNext()", Is(1), [&] { playing("600002"); }},
      {"Player.PlayPrevious()", Is(1), [&] { playing("600001"); }},
      // The key is kept for the song, the speed is not; each comes back in range only.
      {"Player.SetTranspose(3)", Is(true), [&] { EXPECT_EQ(TSongKeyData::Load(Orders().Data(), "600001"), 3); }},
      {"Player.SetTranspose(7)", Is(false)},
      {"Player.SetTranspose(-7)", Is(false)},
      {"Player.GetTranspose()", Is(3)},
      {"Player.SetTempo(80)", Is(true)},
      {"Player.SetTempo(131)", Is(false)},
      {"Player.GetTempo()", Is(80)},
      {"Player.PlayNext()", Is(1),
       [&] {
         // A song without a stored key starts at 0, and the speed of 80 set for the song before is
         // back at 100. Returning to 600001 brings its stored key 3 again but not its speed.
         playing("600002");
         EXPECT_EQ(Player().Transpose(), 0);
         EXPECT_EQ(Player().Tempo(), 100);
       }},
      {"Player.PlayPrevious()", Is(1),
       [&] {
         playing("600001");
         EXPECT_EQ(Player().Transpose(), 3);
         EXPECT_EQ(Player().Tempo(), 100);
       }},
      {"Player.SetTranspose(0)", Is(true), [&] { EXPECT_EQ(TSongKeyData::Load(Orders().Data(), "600001"), 0); }},
      {"Player.VolumeAdd()", Is(1),
       [&] {
         // The volume starts at 50 and one step is 10, so the call gives 60 and VolumeDec in the
         // next row returns to 50.
         EXPECT_EQ(Player().Volume(), 60);
         ExpectPlayerReport(2, "60");
       }},
      {"Player.VolumeDec()", Is(1),
       [&] {
         EXPECT_EQ(Player().Volume(), 50);
         ExpectPlayerReport(2, "50");
       }},
      {"Player.SetVolume(35)", kNoWait,
       [&] {
         EXPECT_EQ(Player().Volume(), 35);
         ExpectPlayerReport(2, "35");
       }},
      {"Player.TurnMute()", Is(1),
       [&] {
         EXPECT_TRUE(Player().IsMute());
         ExpectPlayerReport(4, "1");
       }},
      {"Player.TurnMute()", Is(1),
       [&] {
         EXPECT_FALSE(Player().IsMute());
         ExpectPlayerReport(4, "0");
       }},
      {"Player.TurnVoice()", Is(1),
       [&] {
         // Compares with the value taken just before the call, and expects the report to carry
         // whichever state came out.
         EXPECT_NE(Player().WithVoice(), voiceBefore);
         ExpectPlayerReport(3, Player().WithVoice() ? "1" : "0");
       },
       [&] { voiceBefore = Player().WithVoice(); }},
      {"Player.TurnSequency()", Is(1),
       [&] {
         EXPECT_EQ(Orders().Sequency(), TPlaySequency::pmRandom);
         ExpectPlayerReport(5, "1");
       }},
      {"Player.SetMode(2)", Is(1),
       [&] {
         // Scene 2 also switches the queue's list mode. The next row's 3 is not accepted and
         // leaves the scene at 2, although the call still answers 1; the answer alone would not
         // show it.
         EXPECT_EQ(Player().Scene(), 2);
         EXPECT_EQ(Orders().PlayListMode(), TPlayListMode::plmKtv);
       }},
      {"Player.SetMode(3)", Is(1), [&] { EXPECT_EQ(Player().Scene(), 2); }},
      {"Player.SetMode(1)", Is(1), [&] { EXPECT_EQ(Orders().PlayListMode(), TPlayListMode::plmHome); }},
      {"Player.StartIdle()", kNoWait, [&] { EXPECT_NE(Player().LastIdleTime(), idleBefore); },
       [&] { idleBefore = Player().LastIdleTime(); }},
      {"Player.GetSoundCard()", [&] { return Json(Player().SongdDevices()); },
       [&] {
         const Json devices = Json::parse(Player().SongdDevices(), nullptr, false);
         EXPECT_TRUE(devices.is_array() && !devices.empty()) << Player().SongdDevices();
       }},
      {"Player.SetSoundCard('auto')", Is(1)},
      {"Player.GetCacheFolder()", [&] { return Json(Player().CacheDir()); },
       [&] { EXPECT_TRUE(fs::is_directory(Player().CacheDir())) << Player().CacheDir(); }},
      {"Player.SetCaption('Moon River – Andy\\nNext: {x}')", kNoWait,
       [&] { EXPECT_EQ(Player().Caption(), "Moon River – Andy\nNext: {x}"); }},
      {"Player.SetCaption('')", kNoWait, [&] { EXPECT_EQ(Player().Caption(), ""); }},
      // One monitor and nothing plugged in to extend the desktop to.
      {"Player.SetSubVideo(1)", Is(0),
       [&] {
         // With a single monitor the call answers 0, no window appears and the listener is told
         // -1. This has to run before the row that plugs in the second output.
         EXPECT_FALSE(SubVideoShown());
         EXPECT_EQ(projections, std::vector<int32_t>{-1});
       }},
      {"Player.SetSubVideo(0)", Is(0), [&] { EXPECT_EQ(projections.back(), -1); }},
      // A television plugged in: its arrival opens the window; the page's calls close and open it.
      {"Player.SetSubVideo(0)", Is(1),
       [&] {
         // By the time this runs, `before` has plugged in the output and the window has opened by
         // itself, so the call has an open window to close.
         EXPECT_FALSE(SubVideoShown());
         EXPECT_EQ(projections.back(), 0);
       },
       [&] {
         // Runs ahead of the call. The wait makes sure the window's own opening is over; otherwise
         // it could come after the page's request to close it.
         ASSERT_TRUE(TwoMonitorTestEnvironment::Display().ConnectSecond("1280x720"));
         Eventually([&] { return SubVideoShown(); }, "the second screen did not open by itself");
       }},
      {"Player.SetSubVideo(1)", Is(1),
       [&] {
         EXPECT_TRUE(SubVideoShown());
         EXPECT_EQ(projections.back(), 1);
       }},
      {"Application.GetState('DISPLAY_COUNT')", Is(2)},
  });
}

// Shortcut keys typed into the page drive the playing player; keys a text field
// takes stay in the field.
TEST_F(PageHandlers, ShortcutKeysDriveThePlayerExceptWhatATextFieldTakes) {
  // Replaces the page from SetUp with one that has a text field, before the window loads it.
  test::WriteKxPage(folder / "ui" / "Index.kx", R"(<!DOCTYPE html><html><body><input id="field"></body></html>)");
  ASSERT_NO_FATAL_FAILURE(CacheSongs({"610001", "610002"}));
  // Ctrl+R replays; Shift+Ctrl+N plays the next song (a combination a text field keeps).
  ASSERT_TRUE(harness->state().SetAppSettings(R"({"ShortcutReplay":4082,"ShortcutNext":5078})"));
  // The shortcuts were changed in the settings just above, so they are loaded again before a key
  // is pressed.
  harness->state().LoadShortcuts();
  ASSERT_TRUE(Player().OrdersAdd(OrdersJson({"610001", "610002"})));
  OpenMainWindow();
  GtkWidget* view = GTK_WIDGET(main->View());
  // The key events are sent to this widget, so the first waits until it has the keyboard focus.
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_has_focus(view); }, kLong));
  Player().PlayNext();
  Eventually([&] { return Selected() == "610001" && Player().State() == 1; }, "610001 does not play");

  // The script moves the focus inside the page, and the main window learns of it only a little
  // later. Without the wait, a key could still be judged by the place the focus had before.
  auto inField = [&](bool field) {
    test::RunJs(main->View(), field ? "document.getElementById('field').focus();" : "document.activeElement.blur();");
    Eventually([&] { return main->FocusInEditable() == field; }, "the focus did not move");
  };
  const auto none = GdkModifierType(0);
  const auto ctrl = GDK_CONTROL_MASK;
  const auto shiftCtrl = GdkModifierType(GDK_SHIFT_MASK | GDK_CONTROL_MASK);
  // The cases build on each other: the first pauses, the second plays on, and later ones need the
  // song playing. The last ones start from volume 50, key 0 and speed 100, so one press gives 60,
  // 1 and 95.
  const struct {
    const char* what;
    bool field;
    guint key;
    GdkModifierType modifiers;
    std::function<void()> before;
    // Polled until true, so a case in which nothing should happen has to let time pass itself
    // before it looks.
    std::function<bool()> after;
  } cases[] = {
      {"Space outside a field pauses", false, GDK_KEY_space, none, {}, [&] { return Player().State() == 2; }},
      {"and plays on", false, GDK_KEY_space, none, {}, [&] { return Player().State() == 1; }},
      {"Space in a field is typed, not a shortcut",
       true,
       GDK_KEY_space,
       none,
       {},
       [&] {
         // The player is already in state 1 here, so without this pause the check could pass
         // before the key had any effect. The field then holds exactly one space, shown as a
         // quoted string.
         PumpFor(500);
         return Player().State() == 1 &&
                test::RunJs(main->View(), "return document.getElementById('field').value;") == "\" \"";
       }},
      {"Ctrl+R in a field replays", true, GDK_KEY_r, ctrl,
       [&] {
         // Moves far enough into the song that a position below 15000 afterwards proves the
         // restart.
         Player().SetProgress(20000);
         Eventually([&] { return Player().Progress() >= 20000; }, "the position did not move on");
       },
       [&] { return Player().State() == 1 && Player().Progress() > 0 && Player().Progress() < 15000; }},
      {"Shift+Ctrl+N in a field stays in the field",
       true,
       GDK_KEY_N,
       shiftCtrl,
       {},
       [&] {
         // Time for a wrongly handled shortcut to change the song; 610001 was selected before the
         // key as well.
         PumpFor(500);
         return Selected() == "610001";
       }},
      {"F2 in a field reaches the table; its name has no action",
       true,
       GDK_KEY_F2,
       none,
       {},
       [&] {
         PumpFor(500);
         return Selected() == "610001" && Player().State() == 1;
       }},
      {"Shift+Ctrl+N outside a field plays the next song",
       false,
       GDK_KEY_N,
       shiftCtrl,
       {},
       [&] { return Selected() == "610002" && Player().State() == 1; }},
      {"F3 outside a field turns the volume up", false, GDK_KEY_F3, none, {}, [&] { return Player().Volume() == 60; }},
      {"F7 outside a field raises the key a semitone",
       false,
       GDK_KEY_F7,
       none,
       {},
       [&] { return Player().Transpose() == 1; }},
      {"F8 outside a field slows the song a step", false, GDK_KEY_F8, none, {}, [&] { return Player().Tempo() == 95; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set anew for each case, so no case depends on where the one before left the focus.
    inField(c.field);
    if (c.before) c.before();
    test::PressKey(view, c.key, c.modifiers);
    EXPECT_TRUE(PumpUntil(c.after, kLong));
  }
}

// The microphone's calls on a sound server of the test's own: each reaches the voice,
// is kept in the settings, and a value it cannot take is refused with nothing changed.
TEST_F(PageHandlers, MicrophoneCallsReachTheVoiceAndAreKept) {
  test::VoiceRoom room;
  ASSERT_TRUE(room.Ready());
  voice = std::make_unique<TVoice>();
  // The list of inputs fills some time after TVoice is created. The settings read below expect
  // "available" to be true, so the page is opened only once there is an input.
  ASSERT_TRUE(PumpUntil([&] { return !voice->InputDevices().empty(); }, kLong));
  OpenMainWindow();
  // The page gets the settings as text, so there are two steps: Answer turns the script's result
  // into a string, and the callers parse that string as JSON.
  auto settings = [&] { return Answer(test::RunJs(main->View(), "return Player.GetMicSettings();")); };
  const Json before = Json::parse(settings().get<std::string>());
  // The whole object is compared, so a key added to the settings later has to be added here and in
  // the comparison after the walk.
  EXPECT_EQ(before, (Json{{"on", false},
                          {"volume", 80},
                          {"echo", "room"},
                          {"amount", 50},
                          {"monitoring", true},
                          {"device", ""},
                          {"available", true},
                          {"record", false}}));
  // Refused values are checked on the running voice, most of the accepted ones through
  // ReadVoiceSettings, which reads what was kept. SetEcho('hall', 140) has a good name and a bad
  // amount and must change neither; only ('hall', 70) sets both.
  Walk({
      {"Player.GetMic()", Is(0)},
      {"Player.SetMic(true)", Is(true), [&] { EXPECT_TRUE(voice->MicOn()); }},
      {"Player.GetMic()", Is(1)},
      {"Player.SetMicVolume(101)", Is(false), [&] { EXPECT_EQ(voice->Settings().micVolume, 80); }},
      {"Player.SetMicVolume(35)", Is(true), [&] { EXPECT_EQ(ReadVoiceSettings().micVolume, 35); }},
      {"Player.SetEcho('cathedral', 40)", Is(false), [&] { EXPECT_EQ(voice->Settings().echo, TEchoPreset::Room); }},
      {"Player.SetEcho('hall', 140)", Is(false), [&] { EXPECT_EQ(voice->Settings().echoAmount, 50); }},
      {"Player.SetEcho('hall', 70)", Is(true),
       [&] {
         EXPECT_EQ(ReadVoiceSettings().echo, TEchoPreset::Hall);
         EXPECT_EQ(ReadVoiceSettings().echoAmount, 70);
       }},
      {"Player.SetMonitoring(false)", Is(true), [&] { EXPECT_FALSE(ReadVoiceSettings().monitoring); }},
      {"Player.SetInputDevice('no_such_mic')", Is(false), [&] { EXPECT_EQ(ReadVoiceSettings().inputDevice, ""); }},
      {"Player.SetInputDevice('mic')", Is(true),
       [&] {
         EXPECT_EQ(ReadVoiceSettings().inputDevice, "mic");
         EXPECT_TRUE(voice->MicOn());  // moved to the input chosen, still on
       }},
      {"Player.SetMic(false)", Is(true), [&] { EXPECT_FALSE(voice->MicOn()); }},
      {"Player.GetRecord()", Is(0)},
      // Between songs: the next song is recorded.
      {"Player.SetRecord(true)", Is(true), [&] { EXPECT_TRUE(voice->RecordOn()); }},
      {"Player.GetRecord()", Is(1)},
      {"Player.SetRecord(false)", Is(true), [&] { EXPECT_FALSE(voice->RecordOn()); }},
      {"Player.SetRecordByDefault(true)", Is(true), [&] { EXPECT_TRUE(ReadVoiceSettings().recordByDefault); }},
  });
  const Json devices =
      Json::parse(Answer(test::RunJs(main->View(), "return Player.GetInputDevices();")).get<std::string>());
  EXPECT_EQ(devices.at("device"), "mic");
  ASSERT_TRUE(devices.at("devices").is_array());
  // Other inputs may be listed beside it, so the test only asks that "mic" is there and has a name
  // that is not empty.
  EXPECT_TRUE(std::any_of(devices["devices"].begin(), devices["devices"].end(), [](const Json& d) {
    return d.at("id") == "mic" && !d.at("name").get<std::string>().empty();
  }));
  // "record" is true although SetRecord(false) came late in the walk, because
  // SetRecordByDefault(true) followed it. "on" is false from SetMic(false).
  EXPECT_EQ(Json::parse(settings().get<std::string>()), (Json{{"on", false},
                                                              {"volume", 35},
                                                              {"echo", "hall"},
                                                              {"amount", 70},
                                                              {"monitoring", false},
                                                              {"device", "mic"},
                                                              {"available", true},
                                                              {"record", true}}));
  // A new start reads what was kept.
  voice = std::make_unique<TVoice>();
  // The new object has only the kept settings to go by. No page call is made from here on, since
  // the handlers were registered with the pointer to the TVoice it replaced.
  EXPECT_EQ(voice->Settings().micVolume, 35);
  EXPECT_EQ(voice->Settings().echo, TEchoPreset::Hall);
  EXPECT_EQ(voice->Settings().inputDevice, "mic");
  EXPECT_TRUE(voice->RecordOn());  // each song starts recorded
}

// The recordings' calls from a real page: the list, play and close through the
// media host, the file manager on a D-Bus session of the test's own, delete; and
// every name that is not one of the folder's recordings refused by each of them.
TEST_F(PageHandlers, RecordingsAreListedPlayedShownAndDeletedByTheirNamesOnly) {
  const fs::path music = folder / "Music" / "Korvela";
  fs::create_directories(music);
  const std::string older = "2027-01-04 19.00.00 – Older – Anna.ogg";
  const std::string newer = "2027-01-05 20.14.03 – 月亮代表我的心 – 小明.ogg";
  // The lengths, 2 and 6 seconds, and the four texts for title, singer, performer and date come
  // back in the list and the duration checks below.
  ASSERT_TRUE(test::MakeRecording(music / older, 2.0, 440, {"Older", "Band", "Anna", "2027-01-04T19:00:00"}));
  ASSERT_TRUE(
      test::MakeRecording(music / newer, 6.0, 660, {"月亮代表我的心", "邓丽君", "小明", "2027-01-05T20:14:03"}));
  const fs::path outside = folder / "outside.ogg";
  ASSERT_TRUE(test::MakeRecording(outside, 1.0, 440, {}));
  // The link lies in the recordings folder but leads out of it; the file in the subfolder "a" is
  // inside but not directly. Neither may be listed or accepted by name.
  fs::create_symlink(outside, music / "link.ogg");
  fs::create_directories(music / "a");
  ASSERT_TRUE(test::MakeRecording(music / "a" / "b.ogg", 1.0, 440, {}));
  recordings = std::make_unique<TRecordings>(music);
  OpenMainWindow();
  // Running a script makes sure the web process is up before the bus address in the environment
  // changes with the next steps.
  ASSERT_EQ(test::RunJs(main->View(), "return 1;"), "1");
  // The session bus only now: the web process started on the one it was given.
  GTestDBus* session = g_test_dbus_new(G_TEST_DBUS_NONE);
  // Starts a private bus and points DBUS_SESSION_BUS_ADDRESS to it, so the request to show a file
  // reaches the test's file manager and not the one on the user's desktop.
  g_test_dbus_up(session);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  auto fileManager = std::make_unique<test::FakeFileManager>(bus);
  // Owning a name on the bus is granted by a later message; a request sent earlier would find
  // nobody there.
  ASSERT_TRUE(PumpUntil([&] { return fileManager->owned; }, kLong));
  // dump adds the quotes and escapes what needs it, so any file name can stand in the script as a
  // string.
  const auto literal = [](const std::string& name) { return Json(name).dump(); };

  const Json list = Json::parse(Answer(test::RunJs(main->View(), "return Player.GetRecordings();")).get<std::string>());
  // Exactly two entries, the newest first: the link, the subfolder and the file in it are left
  // out.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["file"], newer);
  EXPECT_EQ(list[0]["title"], "月亮代表我的心");
  EXPECT_EQ(list[0]["singer"], "邓丽君");
  EXPECT_EQ(list[0]["performer"], "小明");
  EXPECT_EQ(list[0]["date"], "2027-01-05T20:14:03");
  EXPECT_NEAR(list[0]["length"].get<int>(), 6000, 100);
  EXPECT_EQ(list[1]["file"], older);

  std::vector<Case> cases;
  // Eight names with three calls each make 24 rows, all expecting false: paths that lead out of
  // the folder, a path into a subfolder, the link, an empty name, a file that does not exist and a
  // folder.
  for (const std::string& attack :
       {std::string("../outside.ogg"), outside.string(), std::string("/etc/passwd"), std::string("a/b.ogg"),
        std::string("link.ogg"), std::string(""), std::string("missing.ogg"), std::string("a")}) {
    for (const char* call : {"PlayRecording", "RevealRecording", "DeleteRecording"})
      cases.push_back({"Player." + std::string(call) + "(" + literal(attack) + ")", Is(false)});
  }
  Walk(cases);
  // The answer false is not enough, so the test also looks for effects: no file is gone, nothing
  // was opened for playing and the file manager was not asked to show anything.
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::is_symlink(music / "link.ogg"));
  EXPECT_TRUE(fs::exists(music / "a" / "b.ogg"));
  EXPECT_TRUE(Player().RecordingFile().empty());
  EXPECT_TRUE(fileManager->shown.empty());

  // The file manager is given addresses, and the name has characters that a file address must
  // encode, so the expected text is made by GLib. It returns memory that belongs to the caller,
  // hence the copy and the g_free.
  gchar* newerUri = g_filename_to_uri((music / newer).c_str(), nullptr, nullptr);
  const std::string shownUri = newerUri;
  g_free(newerUri);
  Walk({
      {"Player.CloseRecording()", Is(false)},
      {"Player.PlayRecording(" + literal(newer) + ")", Is(true),
       [&] {
         // The name is set when the call returns, but the file is opened by the media host, so its
         // length is known only after a wait.
         EXPECT_EQ(Player().RecordingFile(), (music / newer).string());
         ASSERT_TRUE(PumpUntil([&] { return Player().FileOpen() && Player().Duration() > 0; }, kLong));
         EXPECT_NEAR(Player().Duration(), 6000, 150);
       }},
      {"Player.SetProgress(4000)", kNoWait,
       [&] { EXPECT_TRUE(PumpUntil([&] { return Player().Progress() >= 4000; }, kLong)); }},
      {"Player.CloseRecording()", Is(true),
       [&] { EXPECT_TRUE(PumpUntil([&] { return Player().RecordingFile().empty() && Player().Idle(); }, kLong)); }},
      {"Player.RevealRecording(" + literal(newer) + ")", Is(true),
       [&] {
         ASSERT_TRUE(PumpUntil([&] { return !fileManager->shown.empty(); }, kLong));
         EXPECT_EQ(fileManager->shown, std::vector<std::string>{shownUri});
       }},
      // Deleting the one that plays closes it first.
      {"Player.PlayRecording(" + literal(older) + ")", Is(true),
       [&] { ASSERT_TRUE(PumpUntil([&] { return Player().FileOpen(); }, kLong)); }},
      {"Player.DeleteRecording(" + literal(older) + ")", Is(true),
       [&] {
         // The file is gone as soon as the call returns; the player lets go of the recording a
         // little later.
         EXPECT_FALSE(fs::exists(music / older));
         EXPECT_TRUE(PumpUntil([&] { return Player().RecordingFile().empty(); }, kLong));
       }},
      {"JSON.parse(Player.GetRecordings()).map(r => r.file)", Is(Json::array({newer}))},
      {"Player.DeleteRecording(" + literal(older) + ")", Is(false)},
  });
  // The users of the bus go first: the window with its handlers, the recordings, the fake file
  // manager and the connection. Only then is the bus stopped, because g_test_dbus_down waits for
  // the shared connection to be released.
  main.reset();
  recordings.reset();
  fileManager.reset();
  g_object_unref(bus);
  g_test_dbus_down(session);
  g_object_unref(session);
}

TEST_F(PageHandlers, DownloadOrdersStartStopAndEndInTheHistory) {
  // Two files whose first transfer stalls (until stopped), and one that comes at once.
  const fs::path files = service.Root() / "files";
  fs::create_directories(files);
  test::WriteFile(files / "held.bin", std::string(300000, 'h'));
  test::WriteFile(files / "small.bin", std::string(50000, 's'));
  // 600000 ms is ten times kLong, so the stall does not run out while a row is waiting.
  ASSERT_TRUE(service.Fault("path=/files/held.bin method=GET action=stall at=1000 ms=600000"));
  const fs::path target = dir / "downs";
  fs::create_directories(target);
  // Both orders fetch the same address but write to files of their own, so one fault rule holds up
  // the two of them.
  for (const char* name : {"held-1", "held-2"})
    downData.AddOrder(name, name, service.Url("/files/held.bin"), target.string(), name);
  downData.AddOrder("small", "小", service.Url("/files/small.bin"), target.string(), "small");
  // The stalls end by StopAll, not by silence; a busy machine must not fail a transfer meanwhile.
  for (size_t i = 0; i < downData.Orders().Count(); ++i) downData.Orders()[i].ReadTimeoutMs = 60000;
  downData.tmrMain().SetEnabled(false);  // the page's calls start them
  // The expected states rest on this limit: with three orders, two run and the third has to wait.
  ASSERT_EQ(downData.Orders().MaxRunning, 2);
  OpenMainWindow();

  using S = TDownTaskState;
  auto states = [&] {
    std::vector<S> out;
    for (size_t i = 0; i < downData.Orders().Count(); ++i) out.push_back(downData.Orders()[i].State());
    return out;
  };
  Walk({
      {"DownOrders.GetCount()", Is(3)},
      {"DownHistories.GetCount()", Is(0)},
      {"DownOrders.GetData(2, 1)", [&] { return Json(downData.Orders().GetData(2, 1)); },
       [&] {
         // Nothing has been started yet, and a stopped order is shown to the page as the text "2".
         // Three orders at two per page give two pages.
         const Json page = Json::parse(downData.Orders().GetData(2, 1));
         ASSERT_EQ(page["List"].size(), 2u);
         EXPECT_EQ(page["List"][1]["TaskNumber"], "held-2");
         EXPECT_EQ(page["List"][1]["State"], "2");
         EXPECT_EQ(page["Page"]["PageCount"], 2);
       }},
      {"DownOrders.StartAll()", Is(true),
       [&] {
         // The two stalled orders take both places, so "small" stays stopped. The second StartAll
         // finds no free place, starts nothing and answers false.
         EXPECT_EQ(states(), (std::vector<S>{S::dksDoing, S::dksDoing, S::dksStoped}));
       }},
      {"DownOrders.StartAll()", Is(false),
       [&] {
         EXPECT_EQ(states(), (std::vector<S>{S::dksDoing, S::dksDoing, S::dksStoped}));
       }},
      // One order stopped by the user stays stopped while places are free; started
      // again, it runs; an unknown number changes nothing.
      {"DownOrders.StopOrder('held-1')", Is(true),
       [&] {
         // Two timer intervals give the timer the chance to start the order again, which it must
         // not do. The number is checked first because finished orders leave the list, and index 0
         // might otherwise mean another order.
         Eventually([&] { return states()[0] == S::dksStoped; }, "the order did not stop");
         EXPECT_TRUE(downData.Orders()[0].Paused());
         PumpFor(2 * TDownDataDM::kTimerIntervalMs);
         EXPECT_EQ(downData.Orders()[0].TaskNumber(), "held-1");
         EXPECT_EQ(states()[0], S::dksStoped);
       }},
      {"DownOrders.StopOrder('nothing')", Is(false)},
      {"DownOrders.StartOrder('held-1')", Is(true), [&] { EXPECT_EQ(states()[0], S::dksDoing); }},
      {"DownOrders.StopAll()", Is(false),
       [&] {
         // With the timer left on, stopped orders would be started again while the test waits for
         // all of them to stop.
         EXPECT_FALSE(downData.tmrMain().Enabled());
         // The small one may have come whole while held-1 stood paused.
         Eventually(
             [&] {
               const auto now = states();
               return std::all_of(now.begin(), now.end(), [](S s) { return s == S::dksStoped; });
             },
             "the workers did not stop");
         service.ClearFaults();
       }},
      // Without the stalls (a stopped worker may not have asked yet, so they need not
      // be used up): all three come whole and move to the history.
      {"DownOrders.StartAll()", Is(true),
       [&] {
         // A finished order moves from one list to the other, so both counts are needed: an empty
         // order list alone would not show that all three arrived whole.
         Eventually([&] { return downData.Orders().Count() == 0 && downData.Histories().Count() == 3; },
                    "the orders did not finish");
         EXPECT_EQ(test::ReadFile(target / "small"), std::string(50000, 's'));
       }},
      {"DownOrders.StartAll()", Is(false)},
      {"DownOrders.GetCount()", Is(0)},
      {"DownHistories.GetCount()", Is(3)},
      {"DownHistories.GetData(2, 2)", [&] { return Json(downData.Histories().GetData(2, 2)); },
       [&] {
         // Three finished orders at two per page leave one for page 2. Its state is shown as "3",
         // unlike the "2" of a stopped order.
         const Json page = Json::parse(downData.Histories().GetData(2, 2));
         ASSERT_EQ(page["List"].size(), 1u);
         EXPECT_EQ(page["List"][0]["State"], "3");
         EXPECT_EQ(page["Page"]["PageNo"], 2);
       }},
      {"DownOrders.GetData(20, 1)", Is(R"({"List":[],"Page":{"PageSize":20,"PageCount":0,"PageNo":1}})")},
      // A finished one taken off the history; its file stays.
      {"DownOrders.DeleteOrder('small')", Is(true),
       [&] {
         EXPECT_EQ(downData.Histories().Count(), 2u);
         EXPECT_TRUE(fs::exists(target / "small"));
       }},
      {"DownOrders.DeleteOrder('small')", Is(false)},
  });
}

TEST_F(PageHandlers, GuestAccessShowsTheServerItsCodeAndPhonesAndRemovesOne) {
  // Made before the window is opened, so the handlers get the server, but not started yet: the
  // first rows check that a server that does not run answers "running" false and refuses both
  // calls.
  guests =
      std::make_unique<TGuestServer>(playData->PlayOrders(), folder / "ui" / "guest", [] { return std::string(); });
  int guestSettingWrites = 0;
  harness->state().OnGuestSettingsChanged = [&] { ++guestSettingWrites; };
  OpenMainWindow();
  const auto access = [&] {
    return Json::parse(Answer(test::RunJs(main->View(), "return Application.GetGuestAccess();")).get<std::string>());
  };
  EXPECT_EQ(access()["running"], false);
  Walk({{"Application.RenewGuestCode()", Is(false)}, {"Application.RemoveGuest(1)", Is(false)}});

  TGuestServerConfig config;
  // Port 0 lets the system choose a free one, so test runs do not collide; the number shown to the
  // page is compared with the one the server really got.
  config.port = 0;
  ASSERT_TRUE(guests->Start(config)) << guests->LastError();
  // Pairs directly with the server's current code, without a phone or a network request; the
  // address is only a text that comes back in the list.
  const TPairResult anna = guests->Pairing().Pair("192.168.1.5", guests->Pairing().Code(), "Anna");
  ASSERT_EQ(anna.outcome, TPairOutcome::Paired);
  Json shown = access();
  EXPECT_EQ(shown["running"], true);
  EXPECT_EQ(shown["port"], guests->Port());
  EXPECT_EQ(shown["code"], guests->Pairing().Code());
  // The code picture is a list of rows, and as many rows as characters in the first row means it
  // is square. A machine without an address to offer has no urls, and then there is no picture
  // either.
  EXPECT_EQ(shown["qr"].size(), shown["urls"].empty() ? 0u : shown["qr"][0].get<std::string>().size());
  ASSERT_EQ(shown["phones"].size(), 1u);
  EXPECT_EQ(shown["phones"][0]["name"], "Anna");
  EXPECT_EQ(shown["phones"][0]["address"], "192.168.1.5");
  EXPECT_EQ(shown["phones"][0]["orders"], 0);
  // Searches the whole answer as text, so the token would be found under any key.
  EXPECT_EQ(shown.dump().find(anna.guest.token), std::string::npos) << "a session token reached the page";

  const std::string code = guests->Pairing().Code();
  Walk({{"Application.RenewGuestCode()", Is(true)},
        {"Application.RemoveGuest(" + std::to_string(anna.guest.id) + ")", Is(true),
         [&] { EXPECT_EQ(guests->Pairing().FindByToken(anna.guest.token), nullptr); }},
        {"Application.RemoveGuest(" + std::to_string(anna.guest.id) + ")", Is(false)},
        {"Application.SetSettings('{\"GuestTopAllowed\":true,\"GuestMaxOrders\":5}')", Is(true)},
        {"Application.SetSettings('{\"VolumeOnRun\":40}')", Is(true)}});
  EXPECT_NE(access()["code"], code) << "six digits came again: a one-in-a-million chance";
  EXPECT_EQ(access()["phones"], Json::array());
  EXPECT_EQ(guestSettingWrites, 1) << "one call with two guest keys, one without";
}

TEST_F(PageHandlers, TheMainWindowClosesQuitsAndStartsTheInstaller) {
  // The installer beside the program writes down what it was given.
  const fs::path args = folder / "installer.args";
  // Writes its arguments one per line, so the expected text in the cases is the address, then the
  // switch if there is one, each with a line end.
  test::WriteArgumentRecorder(folder / "installer", "installer.args");
  LogIn();
  struct WindowCase {
    std::string call;
    TInstallInfo install;
    std::string installerArgs;  // empty: the installer does not start
    bool closes;
    // True where the call should also stop the service timer and the order timer; closing the
    // window alone leaves both running.
    bool stopsServiceAndPlayer;
  };
  const std::string url = "http://installer.test/setup.bin";
  // The install mode decides: 1 adds /s and the window stays, 0 passes only the address and the
  // window stays, 2 adds /i and the program closes as with Quit.
  const std::vector<WindowCase> cases = {
      {"Application.Install()", {1, url}, url + "\n/s\n", false, false},
      {"Application.Install()", {0, url}, url + "\n", false, false},
      {"Application.Install()", {2, url}, url + "\n/i\n", true, true},
      {"Application.Close()", {}, "", true, false},
      {"Application.Quit()", {}, "", true, true},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.call + " with mode " + std::to_string(c.install.Necessary));
    harness->state().SetInstallInfo(c.install);
    // Takes away what the case before wrote, so a file found later comes from this case.
    fs::remove(args);
    // A case that quits has stopped both timers, so each round starts them again. The asserts
    // below make sure that a stopped timer at the end is the work of the call.
    telnet->Start();
    Player().Initialize();  // the order timer runs (start on run)
    ASSERT_TRUE(telnet->TimerEnabled());
    ASSERT_TRUE(Player().OrderTimerEnabled());
    OpenMainWindow();
    bool closed = false;
    main->OnClosed = [&] { closed = true; };

    // The call does not wait, and the page may be gone before a script's result
    // could come back: it is made without waiting for one.
    main->ExecuteScript(c.call);
    if (c.closes) {
      EXPECT_TRUE(PumpUntil([&] { return closed && main->Window() == nullptr; }, kLong)) << "the window stays";
    } else {
      // A window that should stay is given half a second to close wrongly before it is checked.
      PumpFor(500);
      EXPECT_FALSE(closed);
      EXPECT_NE(main->Window(), nullptr);
    }
    if (c.installerArgs.empty()) {
      PumpFor(300);
      EXPECT_FALSE(fs::exists(args));
    } else {
      // The installer is a process of its own and may be seen halfway through writing, so the wait
      // is for the complete text, not just for the file.
      EXPECT_TRUE(PumpUntil([&] { return test::ReadFile(args) == c.installerArgs; }, kLong)) << test::ReadFile(args);
    }
    EXPECT_EQ(telnet->TimerEnabled(), !c.stopsServiceAndPlayer);
    EXPECT_EQ(Player().OrderTimerEnabled(), !c.stopsServiceAndPlayer);
    // Each round opens a new window; this one goes while `closed`, which its callback refers to,
    // still exists.
    main.reset();
  }
  EXPECT_EQ(FailedCalls(), "");
}

TEST_F(PageHandlers, AFailingHandlerAnswersEmptyAtOnceAndTheProgramGoesOn) {
  OpenMainWindow([](TPageCallTable& first) {
    // Added ahead of the real handlers, these are the ones heard: the page gets the empty answer 0
    // for VolumeAdd, where the real handler answers 1.
    first.Add("TExtensionJsPlayer.VolumeAdd",
              [](const PageArgs&, TPageReply&) { throw std::runtime_error("the player is gone"); });
    // An int is not a std::exception and carries no text, so the log line says "unknown error".
    first.Add("TExtensionJsPlayer.TurnMute", [](const PageArgs&, TPageReply&) { throw 42; });
    first.Add("TExtensionJsDownOrders.StartAll", [](const PageArgs&, TPageReply& reply) {
      // Answered before it fails: the page keeps the answer it got.
      TLumPipe::SetResultAsInteger(reply, 1);
      // The answer 1 was given before this point and stays valid; the page sees it as true because
      // StartAll answers with a boolean. The failure is still logged.
      throw std::logic_error("after the answer");
    });
  });
  struct FailingCase {
    std::string call;
    // A failed call is answered with the empty value of its kind: "" for a text, 0 for a number.
    Json result;
    std::string logged;  // the start of the log line
  };
  const std::vector<FailingCase> cases = {
      // The real handler: key names that are no JSON object.
      {"Application.GetSettings('[1]')", "", "Error.TExtensionJsApplication.GetSettings: "},
      {"Player.VolumeAdd()", 0, "Error.TExtensionJsPlayer.VolumeAdd: the player is gone"},
      {"Player.TurnMute()", 0, "Error.TExtensionJsPlayer.TurnMute: unknown error"},
      {"DownOrders.StartAll()", true, "Error.TExtensionJsDownOrders.StartAll: after the answer"},
  };
  for (const FailingCase& c : cases) {
    SCOPED_TRACE(c.call);
    // Measures the whole way from the script to its answer, to show that the failure itself is
    // answered and the page does not sit out its waiting time.
    const auto start = Clock::now();
    EXPECT_EQ(Answer(test::RunJs(main->View(), "return " + c.call + ";")), c.result);
    // The page's own wait would last 2 s.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    // Only the start of the line is compared, since the first case ends with the parser's own
    // message, which is not fixed here.
    EXPECT_TRUE(LogHasLine(c.logged)) << test::ReadFile(log);
  }
  // The page and the program go on.
  EXPECT_EQ(test::RunJs(main->View(), "return [Application.GetSettings('{\"VolumeMax\":0}'), Player.TurnVoice()];"),
            R"(["{\"VolumeMax\":100}",1])");
  // Still the text of kPage, so the page was neither reloaded as something else nor lost.
  EXPECT_EQ(test::RunJs(main->View(), "return document.body.textContent;"), "\"page calls\"");
}

}  // namespace
}  // namespace korvela
