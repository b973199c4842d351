/*
 * Drives TTelnetDataDM against a ProtocolService that records requests and can be told to fail,
 * delay or stall them, then checks the hints, states, timer intervals and requests that follow.
 * The fixture wires the object to fakes for the network, the ticks and the idle time, and its
 * callbacks append to `hints`. `dm` is null until Make or Prepare has run; Prepare also stops the
 * timer, so that later reports come from OnTimer calls made by hand. Answers come in while
 * PumpUntil or PumpFor runs, which is why the waits go through those two.
 */
#include "service/telnet_data.h"

#include <gtest/gtest.h>

#include "platform/cookie_store.h"
#include "platform/tick_count.h"
#include "service/service_test_support.h"
#include "state/app_setting.h"
#include "state/main_data.h"

namespace korvela {
namespace {

using test::LinkBookFor;
using test::ProtocolService;
using Json = nlohmann::json;

constexpr const char* kChecking = "正在检查网络......";
constexpr const char* kAnswering = "通讯正常.";
constexpr const char* kPreparing = "正在获取程序配置......";
// Not a hint text: the SuccessedPrepare callback puts this marker into the same list, so one
// comparison covers the order of both callbacks.
constexpr const char* kPrepared = "<SuccessedPrepare>";

class FakeTester final : public ISpeedTester {
 public:
  void AddServer(const std::string& name, const std::string& url) override { servers.emplace_back(name, url); }
  // Keeps the callback instead of running it, so the test decides when the speed test ends.
  // `finish` stays empty until a test is started.
  void StartTest(std::function<void()> onFinished) override { finish = std::move(onFinished); }
  std::vector<TSpeedSiteResult> SiteResults() const override {
    return {{"local-b", "http://b/t.bin", 120, 4096}, {"local-a", "http://a/t.bin", 300, 4096}};
  }
  std::string Summary() const override { return "local-b;local-a"; }
  int32_t RepeatTimes() const override { return 2; }

  std::vector<std::pair<std::string, std::string>> servers;
  std::function<void()> finish;
};

class FakeInputIdle final : public IInputIdle {
 public:
  uint32_t IdleMs() override { return idleMs; }
  uint32_t idleMs = 0;
};

class FakePlayer final : public INetPlayer {
 public:
  int32_t PlaySeconds() const override { return 42; }
  TTrafficInfo CacheTraffic() override { return {"cache.example", 300}; }
  // The map is ordered by its key, so a report built by walking it lists the ids 1 to 5 in that
  // order.
  const std::map<int32_t, std::string>& Properties() override { return properties; }
  void SetRatedCacheSpeed(int32_t speed) override { ratedSpeed = speed; }
  const std::string& CacheDir() const override { return cacheDir; }
  std::map<int32_t, std::string> properties{{1, "2"}, {2, "65"}, {3, "1"}, {4, "0"}, {5, "1"}};
  std::string cacheDir = "/tmp/korvelaCache";
  int32_t ratedSpeed = 0;
};

MainDataParts PartsWith(FakeTester*& tester) {
  auto t = std::make_unique<FakeTester>();
  // The plain pointer is taken before the move, as `t` is empty afterwards. It stays valid only as
  // long as the parts' owner keeps the tester.
  tester = t.get();
  MainDataParts parts;
  parts.tester = std::move(t);
  return parts;
}

class Connection : public testing::Test {
 protected:
  Connection() : data(PartsWith(tester)) {}
  // Keeps the settings of one test out of the next. A file that was never written is no error for
  // remove.
  ~Connection() override { std::filesystem::remove(TLumAppSetting::SettingsFile()); }

  // `urls` empty: the one reference service.
  void Make(const std::string& urls = "") {
    TTelnetParts parts;
    parts.linkBook = LinkBookFor(urls.empty() ? service.TelnetUrl() : urls, service.DetectUrl());
    parts.network = network;
    parts.cookies = &cookies;
    // Time stands still for the object under test unless a test changes `now`.
    parts.ticks = [this] { return now; };
    parts.inputIdle = idle;
    dm = std::make_unique<TTelnetDataDM>(std::move(parts));
    dm->OnTelnetHint = [this](const std::string& text) {
      // The callback touches `hints` without a lock, so it has to come on the main thread.
      EXPECT_TRUE(IsMainThread());
      // A slow check may let the 1 s timer ask again; that repeats the same text.
      if (!(text == kChecking && !hints.empty() && hints.back() == kChecking)) hints.push_back(text);
    };
    dm->SuccessedPrepare = [this] { hints.push_back(kPrepared); };
  }
  void Prepare() {
    Make();
    dm->Start();
    // The first kAnswering comes before kPreparing, so a good check alone does not mean that the
    // configuration is there; both are awaited.
    ASSERT_TRUE(PumpUntil([&] { return dm->Prepare() == TPrepareState::psPrepared && dm->IsOk(); }, 60000));
    dm->Stop();  // the tests drive the ticks themselves
  }
  // Puts the user straight into the shared data, with no DO_LOGIN request. The id 12 comes back in
  // the actions sent later.
  void LogIn(int32_t vipId = 0) {
    TKxUser user;
    user.UserId = 12;
    user.Vip.VipId = vipId;
    data.SetMyInfo(user);
  }
  // Waits until the service has received `count` requests of `cmd`; returns their PARAMS.
  std::vector<Json> Received(const std::string& cmd, size_t count) {
    // ASSERT needs a void function, so a timeout is recorded with EXPECT and the list may come
    // back shorter than `count`. It may be longer too, as it holds all requests so far.
    EXPECT_TRUE(PumpUntil([&] { return service.RequestsOf(cmd).size() >= count; }, 60000)) << cmd;
    std::vector<Json> out;
    // PARAMS travels as a string that itself holds JSON, hence the second parse.
    for (const auto& r : service.RequestsOf(cmd)) out.push_back(Json::parse(r["Params"].get<std::string>()));
    return out;
  }

  // Must stay above `data`: members are initialised in this order, and a later nullptr would wipe
  // the pointer that PartsWith has just stored.
  FakeTester* tester = nullptr;
  TMainDataDM data;
  ProtocolService service;
  test::TempDir dir;
  TCookieStore cookies{dir / "cookies"};
  std::shared_ptr<test::FakeNetwork> network = std::make_shared<test::FakeNetwork>();
  uint32_t now = 100000;
  std::shared_ptr<FakeInputIdle> idle = std::make_shared<FakeInputIdle>();
  std::vector<std::string> hints;
  // Declared last so that it is destroyed first, while the cookies, `now` and `hints` that it
  // reaches through pointers and callbacks still exist.
  std::unique_ptr<TTelnetDataDM> dm;
};

TEST_F(Connection, StartChecksThenFetchesTheConfiguration) {
  Prepare();
  EXPECT_EQ(hints, (std::vector<std::string>{kChecking, kAnswering, kPreparing, kPrepared, kAnswering}));
  EXPECT_EQ(dm->TelnetResult(), TTelnetResult::trOk);
  EXPECT_EQ(dm->TimerInterval(), 20000u);
  EXPECT_EQ(dm->Portals().DesKey(), "refservice-key");
  ASSERT_EQ(dm->AppUrls().size(), 2u);
  EXPECT_EQ(dm->AppUrls()[0].UrlName, "Catalogue");
  EXPECT_EQ(tester->servers.size(), 2u);
  EXPECT_EQ(tester->servers[0].first, "local-a");
  const auto config = Received("GET_APPCONFIG", 1);
  EXPECT_EQ(config[0]["ExeInfo"]["TelnetVersion"], "2.1");
  // Nobody is logged in: ticks send nothing.
  dm->OnTimer();
  // Gives a report sent by mistake time to arrive before the list is read.
  PumpFor(200);
  EXPECT_TRUE(service.RequestsOf("NOTIFY_MYSTATUS").empty());
}

TEST_F(Connection, ASlowEndpointDoesNotKeepTheConnectionChecking) {
  // The first endpoint takes 3 s over every request and check, longer than the
  // timer's 1 s between checks; the second answers at once.
  ProtocolService slow;
  slow.Fail("*", "slow", 3000);
  Make(slow.TelnetUrl() + ";" + service.TelnetUrl());
  const size_t threadsBefore = test::ThreadCount();
  const uint32_t started = TickCount();
  dm->Start();
  // Each wait may last one connect plus one read timeout.
  const uint32_t timeouts = kConnectTimeoutMs + kReadTimeoutMs;
  ASSERT_TRUE(PumpUntil([&] { return dm->Prepare() == TPrepareState::psPrepared && dm->IsOk(); }, timeouts));
  std::optional<TLoginResult> answer;
  dm->AfterLogIn = [&](const TLoginResult& r) { answer = r; };
  dm->DoLogIn("alice", "secret");
  ASSERT_TRUE(PumpUntil([&] { return answer.has_value(); }, timeouts));
  EXPECT_EQ(answer->Code, 1);
  EXPECT_EQ(data.MyInfo().UserId, 12);
  EXPECT_EQ(dm->Portals().Items(0)->TelnetUrl(), service.TelnetUrl());  // the fast one leads now

  // The program keeps running with its timer: its threads do not pile up.
  size_t mostThreads = 0;
  // Counted from before Start, so the 30 s include the preparation and the login.
  while (TicksSince(started) < 30000) {
    PumpFor(500);
    mostThreads = std::max(mostThreads, test::ThreadCount());
  }
  dm->Stop();
  // The highest of the half-second samples is compared, so a pile-up that has gone again by the
  // end still counts.
  EXPECT_LE(mostThreads, threadsBefore + 3);
  EXPECT_EQ(dm->TelnetResult(), TTelnetResult::trOk);
}

TEST_F(Connection, ClosingGivesUpRequestsThatDoNotEnd) {
  // One endpoint answers a byte every 2 s, the other nothing at all, to checks and requests.
  ProtocolService dribbling, stalled;
  ASSERT_TRUE(dribbling.Fault("path=/telnet action=dribble ms=2000"));
  ASSERT_TRUE(stalled.Fault("path=/telnet action=stall ms=60000"));
  Make(dribbling.TelnetUrl() + ";" + stalled.TelnetUrl());
  LogIn();
  dm->Start();  // a check of both endpoints
  // What the main window does when it closes.
  dm->Stop();
  // The log out is the POST expected below at the first endpoint; the second one sees only its
  // check.
  dm->DoLogOut(true);
  std::vector<std::string> seenDribbling, seenStalled;
  ASSERT_TRUE(PumpUntil(
      [&] {
        // Each poll appends what Seen returns, so the exact counts 2 and 1 rely on a line being
        // handed out once.
        for (auto& line : dribbling.Seen()) seenDribbling.push_back(line);
        for (auto& line : stalled.Seen()) seenStalled.push_back(line);
        return seenDribbling.size() == 2 && seenStalled.size() == 1;
      },
      10000));
  // The check and the log out may arrive in either order.
  std::sort(seenDribbling.begin(), seenDribbling.end());
  EXPECT_EQ(seenDribbling, (std::vector<std::string>{"GET /telnet", "POST /telnet"}));
  EXPECT_EQ(seenStalled, std::vector<std::string>{"GET /telnet"});
  PumpFor(500);  // the requests are well under way
  const uint32_t closing = TickCount();
  // The destructor has to abandon both requests: waiting for the stalled one would take up to 60
  // s, and the limit is 1 s.
  dm.reset();
  const uint32_t closeMs = TicksSince(closing);
  RecordProperty("close_ms", static_cast<int>(closeMs));
  EXPECT_LT(closeMs, 1000u);
}

TEST_F(Connection, ClosingRightAfterTheLogOutStillSendsIt) {
  Prepare();
  LogIn();
  dm->DoLogOut(true);
  // Nothing is pumped between the log out and the reset, so the destructor itself must see the
  // request through before it returns.
  dm.reset();
  const auto sent = service.RequestsOf("NOTIFY_MYSTATUS");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Json::parse(sent[0]["Params"].get<std::string>())["IsOnline"], 0);
}

TEST_F(Connection, WithoutEndpointsItKeepsCheckingEverySecond) {
  // Make replaces an empty list by the reference service, so the parts are put together here.
  TTelnetParts parts;
  parts.linkBook = LinkBookFor("", service.DetectUrl());
  parts.network = network;
  parts.cookies = &cookies;
  TTelnetDataDM empty(std::move(parts));
  std::vector<std::string> seen;
  empty.OnTelnetHint = [&](const std::string& text) { seen.push_back(text); };
  empty.Start();
  ASSERT_TRUE(PumpUntil([&] { return seen.size() >= 3; }, 60000));
  empty.Stop();
  // The length is taken from `seen`, as more than three hints may have come before Stop.
  EXPECT_EQ(seen, std::vector<std::string>(seen.size(), kChecking));
  EXPECT_EQ(empty.TimerInterval(), 1000u);
  EXPECT_EQ(empty.TelnetResult(), TTelnetResult::trUnKnown);
  EXPECT_TRUE(service.Requests().empty());
}

TEST_F(Connection, MissingFrequencyTakesTheDefaults) {
  // Set before Prepare, which is what fetches the configuration.
  service.Answer("GET_APPCONFIG", R"({"AppKey":"k","AppUrls":{"A":"u"}})");
  Prepare();
  EXPECT_EQ(dm->AppFrequency(), (TAppFrequency{20000, 1, 2, 10, 30000}));
  // The three middle values are the divisors; their least common multiple, of 1, 2 and 10, is 10.
  EXPECT_EQ(dm->FrequncyLCM(), 10);
}

TEST_F(Connection, ReportsAskForChecksByTheDivisors) {
  service.Answer("GET_APPCONFIG",
                 R"({"AppFrequency":{"Interval":600000,"OfflineDetect":2,"SpeedDetect":3,"MailDetect":4}})");
  Prepare();
  EXPECT_EQ(dm->FrequncyLCM(), 12);
  LogIn();
  std::vector<int> requests;
  for (size_t n = 1; n <= 13; ++n) {
    dm->OnTimer();
    // Waiting for each report before the next tick keeps the requests in order.
    const auto sent = Received("NOTIFY_MYSTATUS", n);
    ASSERT_EQ(sent.size(), n);
    requests.push_back(sent.back()["Request"]);
    EXPECT_EQ(sent.back()["OnlSecond"], 600);
    EXPECT_EQ(sent.back()["IsOnline"], 1);
  }
  // The request is a sum: 1 when the count divides by 2, 2 when by 3, 4 when by 4. Tick 4 gives 1
  // + 4 = 5, tick 6 gives 1 + 2 = 3, and tick 12 gives 7.
  EXPECT_EQ(requests, (std::vector<int>{0, 1, 2, 5, 0, 3, 0, 5, 2, 1, 0, 7, 0}));
  // The count starts over after 12, the least common multiple of 2, 3 and 4, so the 13th tick
  // leaves it at 1.
  EXPECT_EQ(dm->NoifyCount(), 1);
}

TEST_F(Connection, IdleSecondsAndPlayerFiguresInTheReport) {
  Prepare();
  FakePlayer player;
  dm->SetPlayer(&player);
  LogIn(3);
  // The session's idle time as the input-idle source tells it, and what the report
  // carries with the default 20 s interval.
  const struct Case {
    uint32_t idleMs;
    int idleSecond;
  } cases[] = {{45000, 0}, {60000, 0}, {60001, 20}, {5 * 60000, 20}};
  // Exactly 60000 ms is not idle yet, 60001 is. The report then carries the whole 20 s interval
  // and not the measured time, so five minutes also give 20.
  for (size_t n = 0; n < std::size(cases); ++n) {
    idle->idleMs = cases[n].idleMs;
    dm->OnTimer();
    const auto sent = Received("NOTIFY_MYSTATUS", n + 1);  // one at a time: in order
    ASSERT_EQ(sent.size(), n + 1);
    EXPECT_EQ(sent[n]["IdleSecond"], cases[n].idleSecond) << cases[n].idleMs;
  }
  const auto sent = Received("NOTIFY_MYSTATUS", 1);
  EXPECT_EQ(sent[0]["VipSecond"], 20);
  EXPECT_EQ(sent[0]["PlaySecond"], 42);
  EXPECT_EQ(sent[0]["CacheTraffic"], (Json{{"Domain", "cache.example"}, {"Speed", 300}}));
  EXPECT_EQ(sent[0]["DownTraffic"], Json::array());
}

TEST_F(Connection, RepeatedActionWithinTenSecondsIsSentOnce) {
  Make();
  LogIn();
  dm->NotifyAction(5, "song-1", "ok", true);
  now += 5000;
  dm->NotifyAction(5, "song-1", "ok", true);
  now += 6000;  // 11 s after the first
  // The 10 s run from the last action sent, not from the last attempt: sent at 100000, dropped at
  // 105000, sent at 111000, although that is only 6 s after the dropped one.
  dm->NotifyAction(5, "song-1", "ok", true);
  const auto sent = Received("NOTIFY_MYACTION", 2);
  PumpFor(300);
  EXPECT_EQ(service.RequestsOf("NOTIFY_MYACTION").size(), 2u);
  EXPECT_EQ(sent[0], (Json{{"UserId", 12}, {"Action", 5}, {"ObjectId", "song-1"}, {"ActResult", "ok"}}));
}

TEST_F(Connection, DisableOnlineOrdersTheClientOffline) {
  Prepare();
  LogIn();
  service.Fail("NOTIFY_MYSTATUS", "offline");
  int offline = 0;
  dm->ReceivedOfflineCommand = [&] { ++offline; };
  dm->OnTimer();
  ASSERT_TRUE(PumpUntil([&] { return offline > 0; }, 60000));
  EXPECT_EQ(offline, 1);
}

TEST_F(Connection, EmptyUserNameSendsNothing) {
  Make();
  bool answered = false;
  dm->AfterLogIn = [&](const TLoginResult&) { answered = true; };
  dm->DoLogIn("", "secret");
  // A request that must not happen cannot be awaited, so the test gives it 300 ms to show up.
  PumpFor(300);
  EXPECT_FALSE(answered);
  EXPECT_TRUE(service.RequestsOf("DO_LOGIN").empty());
}

TEST_F(Connection, LoginRefusedByTheServiceEndsInTheDiagnosisCode) {
  Prepare();
  // Set after Prepare, so the connection is good and only the login is refused.
  service.Fail("DO_LOGIN", "error");
  std::optional<TLoginResult> answer;
  dm->AfterLogIn = [&](const TLoginResult& r) { answer = r; };
  dm->DoLogIn("alice", "secret");
  ASSERT_TRUE(PumpUntil([&] { return answer.has_value(); }, 60000));
  // A refused login still calls AfterLogIn, with a default result, so a caller waiting for the
  // answer is released.
  EXPECT_EQ(*answer, TLoginResult{});
  EXPECT_EQ(dm->TelnetResult(), TTelnetResult::trRoutFail);
  EXPECT_FALSE(dm->IsOk());
  // The third interval of the timer: 20000 when all is well, 1000 while checking, 5000 after this
  // failure.
  EXPECT_EQ(dm->TimerInterval(), 5000u);
  EXPECT_EQ(hints.back(), "线路故障，请检查代理!");
  EXPECT_EQ(data.MyInfo().UserId, 0);
}

TEST_F(Connection, LoginStoresTheUserStartsTheSpeedTestAndReportsIt) {
  Prepare();
  FakePlayer player;
  dm->SetPlayer(&player);
  std::optional<TLoginResult> answer;
  dm->AfterLogIn = [&](const TLoginResult& r) { answer = r; };
  dm->DoLogIn("alice", "secret");
  ASSERT_TRUE(PumpUntil([&] { return answer.has_value(); }, 60000));
  EXPECT_EQ(answer->Code, 1);
  EXPECT_EQ(data.MyInfo().UserId, 12);
  EXPECT_EQ(data.MyKey(), answer->UserKey);
  EXPECT_EQ(player.ratedSpeed, 4194304);
  const auto login = Received("DO_LOGIN", 1);
  // The player's details are JSON text inside the parameters, so they are compared as a string.
  EXPECT_EQ(login[0]["PlayerInfos"], R"({"CacheDir":"/tmp/korvelaCache"})");
  EXPECT_EQ(login[0]["ReferId"], 0);

  const auto player_ = Received("NOTIFY_MYPLAYER", 1);
  EXPECT_EQ(player_[0]["Properties"],
            Json::parse(R"([{"PropertyId":1,"PropertyValue":"2"},{"PropertyId":2,"PropertyValue":"65"},)"
                        R"({"PropertyId":3,"PropertyValue":"1"},{"PropertyId":4,"PropertyValue":"0"},)"
                        R"({"PropertyId":5,"PropertyValue":"1"}])"));

  ASSERT_TRUE(tester->finish);
  tester->finish();
  const auto report = Received("NOTIFY_MYTST", 1);
  EXPECT_EQ(report[0]["Summary"], "local-b;local-a");
  EXPECT_EQ(report[0]["RepeatTimes"], 2);
  EXPECT_EQ(report[0]["ServerTesters"][0]["ServerId"], "local-b");

  dm->DoLogOut(true);
  // Prepare stopped the timer and no tick was made by hand, so the first status report is the log
  // out.
  const auto status = Received("NOTIFY_MYSTATUS", 1);
  EXPECT_EQ(status[0]["IsOnline"], 0);
  EXPECT_EQ(status[0]["Request"], 0);
  EXPECT_EQ(status[0]["OnlSecond"], 0);
}

TEST_F(Connection, AFailedCommandDropsBackToChecking) {
  Prepare();
  service.Fail("GET_SONGADDR", "status", 0, 500);
  // With this setting the diagnosis ends in trServerFail; the refused login above, without it,
  // ends in trRoutFail.
  service.Detect(1);
  bool gotAddress = false;
  dm->AfterGetSongAddr = [&](const TSongAddrResult&) { gotAddress = true; };
  dm->StartGetSongAddr("100001");
  ASSERT_TRUE(PumpUntil([&] { return !dm->IsOk(); }, 60000));
  // Unlike a refused login, a failed song address does not call its callback.
  EXPECT_FALSE(gotAddress);
  EXPECT_EQ(dm->TelnetResult(), TTelnetResult::trServerFail);
  EXPECT_EQ(hints.back(), "服务器正在维护!");
  // Only the connection state falls back; the configuration fetched before stays valid.
  EXPECT_EQ(dm->Prepare(), TPrepareState::psPrepared);
}

}  // namespace
}  // namespace korvela
