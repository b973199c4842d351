// The networked player with its real parts: the reference service answers the
// protocol and serves the song files, clipwell plays them headless and writes
// what it plays to a WAV file, and the queue lives in a real play database.
#include "player/inet_player.h"
#include "player/start_errors.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "cache/down_data.h"
#include "cache/down_task.h"
#include "platform/cookie_store.h"
#include "platform/main_thread.h"
#include "platform/tick_count.h"
#include "player/media_host_process.h"
#include "player/play_data.h"
#include "player/wav_probe.h"
#include "recording_fixtures.h"
#include "service/service_test_support.h"
#include "service/telnet_data.h"
#include "support/sound_server.h"
#include "state/app_setting.h"
#include "state/main_data.h"
#include "support/temp_dir.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::DominantTone;
using test::ReadWav;
using test::WavSeconds;

constexpr uint32_t kLong = 60000;  // generous: a loaded machine, sanitizers
constexpr int kBulky = 4000000;    // bits a second: 500 kB of file per second of song
constexpr int kSegment = 2097152;

// The player with its timer handlers in reach, so a test can run one at a moment
// it knows the figures of.
class TestPlayer : public TInetPlayer {
 public:
  using TInetPlayer::DoProgressTimer;
  using TInetPlayer::TInetPlayer;
  using TKxPlayer::DoCacheTimer;
};

// What the page would be told, in order, with the moment of each.
struct Recorder {
  struct Entry {
    std::string what;
    uint32_t at;
  };
  std::vector<Entry> log;
  int ready = 0, wait = 0, progress = 0;
  int64_t cachedAtFirstOpen = -1, sizeAtFirstOpen = -1;
  std::vector<std::string> ads;

  void Add(const std::string& what) { log.push_back({what, TickCount()}); }
  void Attach(TKxPlayer& p) {
    p.OnStateChanged = [this](int32_t s) { Add("state " + std::to_string(s)); };
    p.OnOpenFile = [this, &p](bool ok) {
      Add(ok ? "opened" : "open failed");
      if (ok && cachedAtFirstOpen < 0 && p.SelectedCache() != nullptr) {
        cachedAtFirstOpen = FileLengthOf(p.SelectedCache()->CacheFullName());
        sizeAtFirstOpen = p.SelectedCache()->FileSize();
      }
    };
    p.OnCloseFile = [this] { Add("closed"); };
    p.OnEmergChanged = [this, &p] { Add(p.Emerg() ? "halted" : "going on"); };
    // The player reacts to a segment before it tells the page: an open it sent
    // for the partial file is outstanding by then.
    p.OnCacheSegmentCompleted = [this, &p](int64_t cached, int64_t size) {
      const bool opening =
          p.IsOpening() && p.SelectedCache() != nullptr && p.FileName() == p.SelectedCache()->CacheFullName();
      Add("cached " + std::to_string(cached) + "/" + std::to_string(size) + (opening ? " opening" : ""));
    };
    p.OnCacheReadyWorking = [this](double, double) { ++ready; };
    p.OnCacheWaitWorking = [this](double, double) { ++wait; };
    p.OnProgressChanged = [this](int32_t) { ++progress; };
    p.OnTitleChanged = [this](const std::string& t, const std::string&) { Add("title " + t); };
    p.OnError = [this](int32_t code, const std::string&) { Add("error " + std::to_string(code)); };
  }
  void AttachAds(TInetPlayer& p) {
    p.OnADStart = [this](const std::string& url, int32_t second, int32_t position, const std::string& size) {
      ads.push_back(url + " " + std::to_string(second) + " " + std::to_string(position) + " " + size);
      Add("ad start");
    };
    p.OnADEnd = [this] { Add("ad end"); };
  }
  size_t Index(const std::string& what, size_t from = 0) const {
    for (size_t i = from; i < log.size(); ++i)
      if (log[i].what == what) return i;
    return SIZE_MAX;
  }
  size_t Count(const std::string& what) const {
    return std::count_if(log.begin(), log.end(), [&](const Entry& e) { return e.what == what; });
  }
};

class NetPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KORVELA_MEDIA_HEADLESS", "1", 1);
    ::setenv("KORVELA_MEDIA_WAV", wav.c_str(), 1);
    ASSERT_TRUE(host.Start(KORVELA_CLIPWELL_PATH));
    fs::create_directories(service.Root() / "songs");
    fs::create_directories(drive / kCacheFolderName);
  }
  void TearDown() override {
    playData.reset();
    player.reset();
    telnet.reset();
  }

  // The service connection, prepared unless told otherwise, with a user logged in.
  void Connect(bool prepared = true) {
    TTelnetParts parts;
    parts.linkBook = test::LinkBookFor(service.TelnetUrl(), service.DetectUrl());
    parts.network = std::make_shared<test::FakeNetwork>();
    parts.cookies = &cookies;
    telnet = std::make_unique<TTelnetDataDM>(std::move(parts));
    if (prepared) {
      telnet->Start();
      ASSERT_TRUE(Until([&] { return telnet->Prepare() == TPrepareState::psPrepared && telnet->IsOk(); }));
      telnet->Stop();  // no status reports in between
    }
    TKxUser user;
    user.UserId = 12;
    data.SetMyInfo(user);
  }
  TPlayerParts Parts() {
    TPlayerParts parts;
    const std::string root = drive.string() + "/";
    parts.drives = {[root] { return std::vector<std::string>{root}; }, [](const std::string&) { return 1ull << 32; },
                    [](const std::string&) { return true; }};
    return parts;
  }
  void MakePlayer(const std::map<std::string, int32_t>& settings = {}) {
    static int files = 0;
    const std::string name = "net-player-" + std::to_string(++files);
    TLumAppSetting store(name);
    store.SetAsBoolean("StartOnRun", false);
    for (const auto& [key, value] : settings) {
      if (key == "StartOnRun") store.SetAsBoolean(key, value != 0);
      else store.SetAsInteger(key, value);
    }
    player = std::make_unique<TestPlayer>((dir / "ikx.dat").string(), name, *telnet, Parts());
    rec.Attach(*player);
    rec.AttachAds(*player);
  }
  // A song file of the service.
  void Song(const std::string& number, double seconds, int hz, int bitsPerSecond = kBulky) {
    ASSERT_TRUE(test::MakeBulkyClip(SongFile(number), seconds, hz, bitsPerSecond));
  }
  fs::path SongFile(const std::string& number) const { return service.Root() / "songs" / (number + ".mp4"); }
  std::string SongUrl(const std::string& number) const { return service.Url("/songs/" + number + ".mp4"); }
  void Catalogue(const Json& entries) { test::WriteFile(service.Root() / "songaddr.json", entries.dump()); }
  static Json Ad(int mode, int start = 1, int second = 2) {
    return {{"Url", "http://ads.test/a.html"},
            {"Second", second},
            {"Start", start},
            {"Mode", mode},
            {"Position", 3},
            {"Size", "640*360"}};
  }
  static Json Rights(int code, int ratedSpeed = 512) {
    return {{"Code", code}, {"RatedSpeed", ratedSpeed}, {"Reason", ""}};
  }
  // Orders for the song numbers; `withUrl` gives each song file its address already.
  std::string Orders(const std::vector<std::string>& numbers, bool withUrl = false) const {
    Json list = Json::array();
    for (const auto& n : numbers) {
      Json song{{"SongNumber", n}, {"SongName", "Song " + n}, {"SingerName", "Singer"}};
      if (withUrl) song["SongFile"] = {{"SongNumber", n}, {"FileUrl", SongUrl(n)}};
      list.push_back({{"Source", "test"}, {"Song", song}});
    }
    return list.dump();
  }
  int32_t IdOf(const std::string& number) {
    for (TKxPlayOrder* o : player->PlayOrders().Items())
      if (o->SongNumber() == number) return o->OrderId;
    return -1;
  }
  bool Until(const std::function<bool()>& done, uint32_t ms = kLong) { return PumpUntil(done, ms); }
  // The PARAMS of every request of `cmd` the service has had.
  std::vector<Json> Params(const std::string& cmd) {
    std::vector<Json> out;
    for (const auto& r : service.RequestsOf(cmd)) out.push_back(Json::parse(r["Params"].get<std::string>()));
    return out;
  }
  // Requests for song files the service has answered since the last call.
  std::vector<std::string> FileRequests() {
    std::vector<std::string> out;
    for (const auto& r : service.Seen())
      if (r.find("/songs/") != std::string::npos) out.push_back(r);
    return out;
  }
  // A complete copy under the name earlier versions gave it (the song's number), which
  // the start takes over: an existing cache keeps playing at once.
  void CachedCopy(const std::string& number) {
    const fs::path folder = drive / kCacheFolderName;
    fs::copy_file(SongFile(number), folder / (number + ".kxd"), fs::copy_options::overwrite_existing);
    test::WriteFile(folder / "cache.dat",
                    "[FileSize]\n" + number + ".kxd=" + std::to_string(fs::file_size(SongFile(number))) + "\n");
  }

  test::TempDir dir;
  fs::path wav = dir / "heard.wav";
  fs::path drive = dir / "disk";
  test::ProtocolService service;
  TMainDataDM data;
  TCookieStore cookies{dir / "cookies"};
  TMediaHostProcess host;
  std::unique_ptr<TTelnetDataDM> telnet;
  std::unique_ptr<TestPlayer> player;
  std::unique_ptr<TPlayDataDM> playData;
  Recorder rec;
};

TEST_F(NetPlayer, ASongNotCachedGoesTheWholeWayAndTheNextFollows) {
  Connect();
  Song("300001", 6, 440);
  Song("300002", 6, 880);
  // The first song's second segment comes a little later, so the first is seen alone.
  ASSERT_TRUE(service.Fault("path=/songs/300001.mp4 method=GET action=rate bps=100000000 times=1"));
  ASSERT_TRUE(service.Fault("path=/songs/300001.mp4 method=GET action=rate bps=1000000"));
  MakePlayer({{"StartOnRun", 1}, {"Scene", 2}});  // KTV: the queue ends after the last song
  uint32_t selectedSecondAt = 0;
  player->PlayOrders().OnSelectChanged = [&](int32_t, const std::string& number) {
    if (number == "300002") selectedSecondAt = TickCount();
  };
  ASSERT_TRUE(player->OrdersAdd(Orders({"300001", "300002"})));
  player->Initialize();
  ASSERT_TRUE(Until([&] { return player->PlayOrders().Count() == 0 && player->State() == 0; }, 120000));
  PumpFor(500);

  // The first song: fetching, ready events, the first segment, the open of the
  // partial file, playing, its end.
  const size_t fetching = rec.Index("state -1");
  // The partial file (one segment of a bigger one) is what the open asked for.
  const size_t firstSegment = rec.Index("cached " + std::to_string(kSegment) + "/" +
                                        std::to_string(fs::file_size(SongFile("300001"))) + " opening");
  const size_t opened = rec.Index("opened");
  const size_t playing = rec.Index("state 1");
  const size_t ended = rec.Index("state 0", playing);
  ASSERT_NE(fetching, SIZE_MAX);
  ASSERT_NE(firstSegment, SIZE_MAX);
  ASSERT_NE(ended, SIZE_MAX);
  EXPECT_LT(fetching, firstSegment);
  EXPECT_LT(firstSegment, opened);
  EXPECT_LT(firstSegment, playing);
  EXPECT_LT(playing, ended);
  EXPECT_LT(opened, ended);
  EXPECT_GT(rec.ready, 0);
  EXPECT_GT(rec.progress, 5);
  // The order timer moves on within its 2 s period (plus a loaded machine's delay).
  ASSERT_NE(selectedSecondAt, 0u);
  EXPECT_LE(selectedSecondAt - rec.log[ended].at, 3000u);
  EXPECT_EQ(rec.Count("title Song 300002"), 1u);

  // Both songs were heard whole, one after the other.
  const auto audio = ReadWav(wav);
  EXPECT_NEAR(audio.Seconds(), 12.0, 1.2);
  EXPECT_EQ(DominantTone(audio.left, audio.rate, 440, 880, 0.5, 5.0), 440);
  EXPECT_EQ(DominantTone(audio.left, audio.rate, 440, 880, audio.Seconds() - 5.0, audio.Seconds() - 0.5), 880);
}

TEST_F(NetPlayer, ACachedSongStartsAtOnce) {
  Connect();
  Song("300003", 4, 660);
  MakePlayer();
  CachedCopy("300003");
  FileRequests();
  ASSERT_TRUE(player->OrdersAdd(Orders({"300003"})));
  player->PlayAOrder(IdOf("300003"));
  ASSERT_TRUE(Until([&] { return rec.Count("closed") >= 1; }));
  // Opened from the cache folder before anything was downloaded: nothing was.
  EXPECT_EQ(rec.Count("opened"), 1u);
  EXPECT_EQ(rec.cachedAtFirstOpen, rec.sizeAtFirstOpen);
  EXPECT_TRUE(FileRequests().empty());
  const auto audio = ReadWav(wav);
  EXPECT_NEAR(audio.Seconds(), 4.0, 0.6);
  EXPECT_EQ(DominantTone(audio.left, audio.rate, 440, 660, 0.5, 3.5), 660);
}

TEST_F(NetPlayer, AThrottledDownloadHaltsAndTheNextSegmentResumes) {
  Connect();
  Song("300004", 8, 440);  // two segments; the first lasts about 4 s of play
  ASSERT_TRUE(service.Fault("path=/songs/300004.mp4 method=GET action=rate bps=100000000 times=1"));
  ASSERT_TRUE(service.Fault("path=/songs/300004.mp4 method=GET action=rate bps=350000"));
  MakePlayer();
  ASSERT_TRUE(player->OrdersAdd(Orders({"300004"})));
  player->PlayAOrder(IdOf("300004"));
  ASSERT_TRUE(Until([&] { return rec.Count("closed") >= 1; }, 120000));
  const size_t halted = rec.Index("halted");
  ASSERT_NE(halted, SIZE_MAX) << "the playback never ran dry";
  const std::string size = std::to_string(fs::file_size(SongFile("300004")));
  const size_t second = rec.Index("cached " + size + "/" + size);
  const size_t goingOn = rec.Index("going on", halted);
  ASSERT_NE(second, SIZE_MAX);
  ASSERT_NE(goingOn, SIZE_MAX);
  // Halted, waiting with wait events, then the next segment lets it go on.
  EXPECT_LT(halted, second);
  EXPECT_LT(goingOn, second);  // resumed while that segment's event was handled
  EXPECT_EQ(rec.Index("state 2", halted), halted + 1);
  EXPECT_GT(rec.wait, 0);
  // The whole song, once.
  PumpFor(500);
  EXPECT_NEAR(WavSeconds(wav), 8.0, 1.0);
}

TEST_F(NetPlayer, AdvertisementsFromTheThirdSongOn) {
  Connect();
  const struct {
    const char* number;
    int mode;
    int rights;
    bool shown;
    bool pauses;
  } songs[] = {
      {"300011", 0, 0, false, false},  // first song: none yet
      {"300012", 0, 0, false, false},  // second song: none yet
      {"300013", 0, 0, true, true},    // the song waits for the advertisement
      {"300014", 1, 0, true, false},   // shown beside the playing song
      {"300015", 0, 3, false, false},  // songs with rights show none
  };
  Json catalogue = Json::object();
  std::vector<std::string> numbers;
  for (const auto& s : songs) {
    Song(s.number, 5, 440, 1000000);
    catalogue[s.number] = {{"Rights", Rights(s.rights)}, {"Ad", Ad(s.mode)}};
    numbers.push_back(s.number);
  }
  Catalogue(catalogue);
  MakePlayer();
  ASSERT_TRUE(player->OrdersAdd(Orders(numbers)));
  for (const auto& s : songs) {
    rec.ads.clear();
    rec.log.clear();
    player->PlayAOrder(IdOf(s.number));
    if (!s.shown) {
      ASSERT_TRUE(Until([&] { return player->Progress() >= 2300; })) << s.number;
      EXPECT_TRUE(rec.ads.empty()) << s.number;
      continue;
    }
    ASSERT_TRUE(Until([&] { return !rec.ads.empty(); })) << s.number;
    EXPECT_EQ(rec.ads, std::vector<std::string>{"http://ads.test/a.html 2 3 640*360"});
    EXPECT_TRUE(player->ADPlayer().IsPlaying());
    if (s.pauses) {
      ASSERT_TRUE(Until([&] { return player->State() == 2; })) << s.number;
      const int32_t heldAt = player->Progress();
      player->TurnPlay();  // refused while the advertisement holds the song
      PumpFor(600);
      EXPECT_EQ(player->State(), 2);
      EXPECT_LT(player->Progress() - heldAt, 300);
    } else {
      player->TurnPlay();
      ASSERT_TRUE(Until([&] { return player->State() == 2; }));
      player->TurnPlay();
      ASSERT_TRUE(Until([&] { return player->State() == 1; }));
    }
    ASSERT_TRUE(Until([&] { return rec.Count("ad end") == 1; })) << s.number;
    EXPECT_TRUE(player->HasCompletedAD());
    EXPECT_EQ(player->ADPlayer().Count(), 2);
    ASSERT_TRUE(Until([&] { return player->State() == 1 && player->Progress() >= 3000; })) << s.number;
    EXPECT_EQ(rec.Count("ad start"), 1u) << "once per song";
  }
  EXPECT_EQ(player->PlayCount(), 4);
}

TEST_F(NetPlayer, EveryReportReachesTheService) {
  Connect();
  Song("300021", 3, 440, 1000000);
  Song("300022", 3, 880, 1000000);
  MakePlayer({{"Scene", 2}});
  ASSERT_TRUE(player->OrdersAdd(Orders({"300021", "300022"})));
  const int32_t a = IdOf("300021"), b = IdOf("300022");
  EXPECT_TRUE(player->OrdersMove(b, TMoveDirection::mdFirst));
  EXPECT_TRUE(player->OrdersJump(a, 0));
  player->PlayAOrder(a);
  ASSERT_TRUE(Until([&] { return player->State() == 1; }));
  player->TurnPlay();
  ASSERT_TRUE(Until([&] { return player->State() == 2; }));
  player->TurnPlay();
  ASSERT_TRUE(Until([&] { return player->State() == 1; }));
  player->TurnSequency();
  player->TurnVoice();
  player->TurnMute();
  EXPECT_TRUE(player->OrdersDelete(std::to_string(b)));
  // The song ends by itself; the queue (KTV) then stops it and lets it go: the
  // host answers both with a close, and the end is told once.
  ASSERT_TRUE(Until([&] { return player->PlayOrders().Count() == 0; }));
  PumpFor(800);
  EXPECT_TRUE(player->OrdersClear());
  // A download that fails is told with its song.
  Song("300023", 3, 660, 1000000);
  ASSERT_TRUE(service.Fault("path=/songs/300023.mp4 method=GET action=status code=500 times=1"));
  ASSERT_TRUE(player->OrdersAdd(Orders({"300023"})));
  player->PlayAOrder(IdOf("300023"));

  ASSERT_TRUE(Until([&] { return !Params("NOTIFY_MYERROR").empty(); }));
  const Json error = Params("NOTIFY_MYERROR")[0];
  EXPECT_EQ(error["SongNumber"], "300023");
  EXPECT_EQ(error["Source"], "127.0.0.1");
  EXPECT_EQ(error["ErrCode"], "-1000");
  EXPECT_EQ(error["UserId"], 12);

  ASSERT_TRUE(Until([&] { return Params("NOTIFY_MYPLYFIL").size() >= 3 && Params("NOTIFY_MYORDER").size() >= 6; }));
  PumpFor(500);
  // Requests travel on their own threads: compared without their order.
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  std::vector<std::string> files;
  for (const auto& p : Params("NOTIFY_MYPLYFIL")) {
    const int second = p["PlaySecond"];
    // The end's seconds are the position at the end: about 3.
    files.push_back(std::to_string(p["Action"].get<int>()) + " " + p["SongNumber"].get<std::string>() + " " +
                    (p["Action"] == 2 && second >= 2 && second <= 3 ? "~3" : std::to_string(second)));
  }
  EXPECT_EQ(sorted(files), sorted({"1 300021 0", "2 300021 ~3", "1 300023 0"}));
  std::vector<std::string> orders;
  for (const auto& p : Params("NOTIFY_MYORDER"))
    orders.push_back(std::to_string(p["Action"].get<int>()) + " " + p["Orders"].get<std::string>());
  EXPECT_EQ(sorted(orders),
            sorted({"1 300021,300022", "4 300022,300021", "4 300021,300022", "2 300021", "3 ", "1 300023"}));
  std::vector<std::string> properties;
  for (const auto& p : Params("NOTIFY_MYPLAYER"))
    for (const auto& q : p["Properties"])
      properties.push_back(std::to_string(q["PropertyId"].get<int>()) + "=" + q["PropertyValue"].get<std::string>());
  for (const char* wanted : {"6=300021", "1=2", "1=1", "5=1", "3=1", "4=1", "6=300023"})
    EXPECT_EQ(std::count(properties.begin(), properties.end(), wanted), 1) << wanted;
  // The host takes a level when it is found, at the open and again at the mute
  // (it plays 0 then).
  EXPECT_EQ(std::count(properties.begin(), properties.end(), "2=50"), 3);
}

// An address that comes after the user moved on belongs to the order that asked
// for it: the order playing then keeps its own file, title and reports.
TEST_F(NetPlayer, ALateAddressDoesNotLandOnTheNextOrder) {
  Connect();
  Song("300031", 6, 440, 1000000);
  Song("300032", 6, 880, 1000000);
  Catalogue({{"300031", {{"DelayMs", 2500}}}});
  MakePlayer({{"Scene", 2}});  // KTV: nothing follows the second song
  ASSERT_TRUE(player->OrdersAdd(Orders({"300031", "300032"})));
  player->PlayAOrder(IdOf("300031"));
  player->PlayNext();
  ASSERT_TRUE(Until([&] { return player->State() == 1; }));
  // The first song's address arrives while the second plays: nothing changes.
  ASSERT_TRUE(Until([&] { return service.RequestsOf("GET_SONGADDR").size() == 2; }));
  PumpFor(3500);
  ASSERT_NE(player->PlayOrders().SelectedItem(), nullptr);
  EXPECT_EQ(player->PlayOrders().SelectedItem()->SongNumber(), "300032");
  EXPECT_EQ(player->PlayOrders().SelectedItem()->FileUrl(), SongUrl("300032"));
  EXPECT_EQ(rec.Count("opened"), 1u);
  ASSERT_TRUE(Until([&] { return player->State() == 0; }));
  PumpFor(500);
  const auto audio = ReadWav(wav);
  EXPECT_EQ(DominantTone(audio.left, audio.rate, 440, 880, 0.2, 1.0), 880);
  EXPECT_EQ(DominantTone(audio.left, audio.rate, 440, 880, audio.Seconds() - 4.0, audio.Seconds() - 0.5), 880);
  std::vector<std::string> starts;
  for (const auto& p : Params("NOTIFY_MYPLYFIL"))
    if (p["Action"] == 1) starts.push_back(p["SongNumber"]);
  EXPECT_EQ(starts, (std::vector<std::string>{"300032"}));
}

// A song whose address cannot be had holds the queue for a few tries, then the
// queue moves past it without taking it out; when nothing can be had the player
// waits, and Play starts the selected song once the service gives it again.
TEST_F(NetPlayer, ASongThatCannotBeHadIsTriedThenPassedAndPlayStartsItLater) {
  Connect();
  Song("300041", 3, 440, 1000000);
  Song("300042", 3, 880, 1000000);
  service.Fail("GET_SONGADDR", "status", 0, 500);
  MakePlayer({{"StartOnRun", 1}, {"Scene", 2}});
  ASSERT_TRUE(player->OrdersAdd(Orders({"300041", "300042"})));
  std::vector<std::string> selected;
  player->PlayOrders().OnSelectChanged = [&](int32_t, const std::string& n) { selected.push_back(n); };
  player->Initialize();
  // Each song is asked for a few times, in queue order; then the player waits.
  const size_t tries = 2 * TKxPlayer::kStartAttempts;
  ASSERT_TRUE(Until([&] { return service.RequestsOf("GET_SONGADDR").size() >= tries; }, 120000));
  ASSERT_TRUE(Until([&] { return !player->OrderTimerEnabled(); }, 30000));
  PumpFor(3000);
  EXPECT_EQ(service.RequestsOf("GET_SONGADDR").size(), tries);
  EXPECT_EQ(selected, (std::vector<std::string>{"300041", "300042"}));
  std::vector<std::string> asked;
  for (const Json& p : Params("GET_SONGADDR")) asked.push_back(p["SongNumber"]);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "300041"), TKxPlayer::kStartAttempts);
  EXPECT_EQ(asked.front(), "300041");
  EXPECT_EQ(asked.back(), "300042");
  // Nothing was taken from the queue, nothing downloaded, and the page was told.
  EXPECT_EQ(player->PlayOrders().Count(), 2);
  EXPECT_EQ(player->State(), 0);
  EXPECT_TRUE(FileRequests().empty());
  EXPECT_GE(rec.Count("error " + std::to_string(kErrSongUnavailable)), 1u);
  EXPECT_TRUE(Params("NOTIFY_MYPLYFIL").empty());

  // The service gives the song again: Play starts the selected order, it plays whole.
  service.Fail("GET_SONGADDR", "none");
  player->TurnPlay();
  ASSERT_TRUE(Until([&] { return player->State() == 1; }));
  EXPECT_EQ(player->PlayOrders().SelectedItem()->SongNumber(), "300042");
  ASSERT_TRUE(Until([&] { return player->PlayOrders().Count() == 1 && player->State() == 0; }, 60000));
  EXPECT_EQ(player->PlayOrders()[0].SongNumber(), "300041");
}

// While a song plays from a whole file, the next two are fetched as download
// orders (the Downloads view lists them); the next song then opens from the cache
// with its whole file there, and its own download fetches nothing more.
TEST_F(NetPlayer, TheNextSongsAreFetchedWhileOnePlaysAndTheNextOpensFromTheCache) {
  Connect();
  Song("300061", 8, 440, 1000000);
  Song("300062", 4, 660, 1000000);
  Song("300063", 4, 880, 1000000);
  TDownDataDM downloads;
  MakePlayer({{"StartOnRun", 1}, {"Scene", 2}});
  ASSERT_TRUE(player->OrdersAdd(Orders({"300061", "300062", "300063"})));
  auto playing = [&] {
    const TKxPlayOrder* o = player->PlayOrders().SelectedItem();
    return o != nullptr && player->State() == 1 ? o->SongNumber() : std::string();
  };
  int64_t cachedAtOpen = -1, sizeOfSecond = static_cast<int64_t>(fs::file_size(SongFile("300062")));
  auto told = player->OnOpenFile;
  player->OnOpenFile = [&](bool ok) {
    if (told) told(ok);
    const TKxPlayOrder* o = player->PlayOrders().SelectedItem();
    if (ok && o != nullptr && o->SongNumber() == "300062" && player->SelectedCache() != nullptr) {
      cachedAtOpen = FileLengthOf(player->SelectedCache()->CacheFullName());
    }
  };
  player->Initialize();
  ASSERT_TRUE(Until([&] { return playing() == "300061"; }));
  ASSERT_TRUE(Until([&] { return downloads.Histories().Count() == 2; }));
  EXPECT_EQ(playing(), "300061");
  std::vector<std::string> fetched{downloads.Histories()[0].TaskNumber(), downloads.Histories()[1].TaskNumber()};
  std::sort(fetched.begin(), fetched.end());
  EXPECT_EQ(fetched, (std::vector<std::string>{"300062", "300063"}));
  FileRequests();

  ASSERT_TRUE(Until([&] { return playing() == "300062"; }));
  EXPECT_EQ(cachedAtOpen, sizeOfSecond);
  PumpFor(1000);
  for (const std::string& r : FileRequests()) {
    EXPECT_EQ(r.find("GET /songs/300062"), std::string::npos) << r;
  }
  const auto audio = ReadWav(wav);
  EXPECT_EQ(DominantTone(audio.left, audio.rate, 440, 660, audio.Seconds() - 1.0, audio.Seconds() - 0.2), 660);
}

TEST_F(NetPlayer, WithoutAPreparedConnectionTheSongPlaysFromItsOwnAddressAfterFiveSeconds) {
  Connect(/*prepared=*/false);
  Song("300051", 3, 440, 1000000);
  Song("300052", 3, 550, 1000000);
  Song("300053", 3, 660, 1000000);
  MakePlayer();
  ASSERT_TRUE(player->OrdersAdd(Orders({"300051", "300052", "300053"}, /*withUrl=*/true)));
  // A selection replaced during the wait, another deleted during it: neither starts.
  player->PlayAOrder(IdOf("300051"));
  EXPECT_TRUE(player->WaitingForConnection());
  PumpFor(1000);
  player->PlayAOrder(IdOf("300052"));
  PumpFor(1000);
  EXPECT_TRUE(player->OrdersDelete(std::to_string(IdOf("300052"))));
  EXPECT_FALSE(player->WaitingForConnection());
  const uint32_t start = TickCount();
  player->PlayAOrder(IdOf("300053"));
  PumpFor(4000);
  EXPECT_TRUE(FileRequests().empty()) << "the wait lasts 5 s";
  ASSERT_TRUE(Until([&] {
    const size_t playing = rec.Index("state 1");
    return playing != SIZE_MAX && rec.Index("state 0", playing) != SIZE_MAX;
  }));
  EXPECT_GE(rec.log[rec.Index("state -1")].at - start, TInetPlayer::kPrepareWaitMs - 100);
  for (const auto& r : FileRequests()) EXPECT_NE(r.find("/songs/300053.mp4"), std::string::npos) << r;
  EXPECT_TRUE(service.RequestsOf("GET_SONGADDR").empty());
  PumpFor(300);
  const auto audio = ReadWav(wav);
  EXPECT_NEAR(audio.Seconds(), 3.0, 0.6);
  EXPECT_EQ(DominantTone(audio.left, audio.rate, 440, 660, 0.5, 2.5), 660);
}

TEST_F(NetPlayer, DownloadPacingAndUsedSize) {
  Connect();
  Song("300061", 8, 440);
  Song("300062", 8, 880);
  // Without a rate from the service the download is paced to playback; with one, that.
  Catalogue({{"300061", {{"Rights", Rights(0, 0)}}}, {"300062", {{"Rights", Rights(0, 3000000)}}}});
  for (const char* number : {"300061", "300062"}) {
    ASSERT_TRUE(service.Fault(std::string("path=/songs/") + number + ".mp4 method=GET action=rate bps=700000"));
  }
  MakePlayer();
  ASSERT_TRUE(player->OrdersAdd(Orders({"300061", "300062"})));

  player->PlayAOrder(IdOf("300061"));
  ASSERT_TRUE(Until([&] { return player->State() == 1 && player->Progress() > 500 && player->Duration() > 0; }));
  TDownTask* task = player->SelectedCache();
  ASSERT_NE(task, nullptr);
  EXPECT_TRUE(player->CacheTimerEnabled());
  player->DoCacheTimer();
  const double expected = (static_cast<double>(task->FileSize()) - task->WorkSize() + 8388608.0) /
                          (player->Duration() - player->Progress()) * 1000.0;
  EXPECT_DOUBLE_EQ(task->RatedSpeed(), expected);
  player->DoProgressTimer();
  EXPECT_EQ(task->UsedSize(), static_cast<int32_t>(std::nearbyint(static_cast<double>(player->Progress()) /
                                                                  player->Duration() * task->FileSize())));
  EXPECT_GT(task->UsedSize(), 0);
  // The download's end stops the pacing.
  ASSERT_TRUE(Until([&] { return task->IsCacheComplete() && !player->CacheTimerEnabled(); }));

  player->PlayAOrder(IdOf("300062"));
  ASSERT_TRUE(Until([&] { return player->SelectedCache() != nullptr && rec.Count("state -1") == 2; }));
  EXPECT_EQ(player->SelectedCache()->RatedSpeed(), 3000000.0);
  EXPECT_FALSE(player->CacheTimerEnabled());
  EXPECT_EQ(player->RatedCacheSpeed(), 3000000);
}

TEST_F(NetPlayer, ThePlayerSaysNothingWhileItIsDestroyed) {
  Connect();
  Song("300071", 8, 440);
  ASSERT_TRUE(service.Fault("path=/songs/300071.mp4 method=GET action=rate bps=100000000 times=1"));
  ASSERT_TRUE(service.Fault("path=/songs/300071.mp4 method=GET action=rate bps=100000"));
  MakePlayer();
  ASSERT_TRUE(player->OrdersAdd(Orders({"300071"})));
  player->PlayAOrder(IdOf("300071"));
  // Halted for data with a transfer under way: stopping it now ends in a download error.
  ASSERT_TRUE(Until([&] { return player->Emerg(); }));
  const size_t before = rec.log.size();
  const size_t requestsBefore = service.Requests().size();
  player.reset();
  EXPECT_EQ(rec.log.size(), before);
  PumpFor(1000);
  EXPECT_EQ(rec.log.size(), before);
  EXPECT_EQ(service.Requests().size(), requestsBefore);
}

// The data module: the player made with it is the one the application state and
// the service connection know, and the service's reports carry its figures.
TEST_F(NetPlayer, TheDataModuleWiresThePlayerIn) {
  Connect();
  Song("300081", 8, 440);
  ASSERT_TRUE(service.Fault("path=/songs/300081.mp4 method=GET action=rate bps=600000"));
  playData = std::make_unique<TPlayDataDM>(data, *telnet, Parts(), (dir / "ikx.dat").string());
  TInetPlayer& p = playData->Player();
  EXPECT_EQ(PlayDataDM(), playData.get());
  EXPECT_EQ(data.MyPlayer(), static_cast<INetPlayer*>(&p));
  EXPECT_EQ(&playData->PlayOrders(), &p.PlayOrders());

  // Full-screen settings changed in the store reach the player at once.
  EXPECT_TRUE(data.SetAppSettings(R"({"FscWait":30,"FscEnter":1,"FscExit":"x"})"));
  EXPECT_EQ(p.Setting().FscWait, 30);
  EXPECT_EQ(p.Setting().FscEnter, 1);
  EXPECT_EQ(p.Setting().FscExit, 0);
  EXPECT_TRUE(p.IdleTimerEnabled());

  // Nothing plays: no traffic. The same properties object, with the values of each call.
  EXPECT_EQ(p.CacheTraffic().Domain, "");
  EXPECT_EQ(p.CacheTraffic().Speed, 0);
  const auto* first = &p.Properties();
  EXPECT_EQ(p.Properties().at(nppiVolume), "50");
  p.VolumeAdd();
  EXPECT_EQ(&p.Properties(), first);
  EXPECT_EQ(p.Properties().at(nppiVolume), "60");

  ASSERT_TRUE(p.OrdersAdd(Orders({"300081"})));
  p.PlayAOrder(p.PlayOrders()[0].OrderId);
  ASSERT_TRUE(Until([&] { return p.State() == 1 && p.Progress() >= 1000 && p.CacheTraffic().Speed > 0; }));
  EXPECT_EQ(p.CacheTraffic().Domain, "127.0.0.1");
  telnet->OnTimer();  // a status report
  ASSERT_TRUE(Until([&] { return !Params("NOTIFY_MYSTATUS").empty(); }));
  const Json status = Params("NOTIFY_MYSTATUS")[0];
  EXPECT_GE(status["PlaySecond"].get<int>(), 1);
  EXPECT_EQ(status["CacheTraffic"]["Domain"], "127.0.0.1");
  EXPECT_GT(status["CacheTraffic"]["Speed"].get<int>(), 0);

  std::optional<TLoginResult> login;
  telnet->AfterLogIn = [&](const TLoginResult& r) { login = r; };
  telnet->DoLogIn("alice", "secret");
  ASSERT_TRUE(Until([&] { return login.has_value(); }));
  EXPECT_EQ(Params("DO_LOGIN")[0]["PlayerInfos"], Json({{"CacheDir", p.CacheDir()}}).dump());
  EXPECT_EQ(p.RatedCacheSpeed(), 4194304);
  ASSERT_TRUE(Until([&] {
    for (const auto& r : Params("NOTIFY_MYPLAYER"))
      if (r["Properties"].size() == 5) return true;
    return false;
  }));

  playData.reset();
  EXPECT_EQ(PlayDataDM(), nullptr);
  EXPECT_EQ(data.MyPlayer(), nullptr);
}

// The player with the media host playing to a sound server of the test's own (a
// PulseAudio null sink, recorded from its monitor), as it plays to the desktop's.
class SoundPlayer : public NetPlayer {
 protected:
  void SetUp() override {
    ::unsetenv("KORVELA_MEDIA_HEADLESS");
    ::unsetenv("KORVELA_MEDIA_WAV");
    ::setenv("PULSE_SERVER", test::SoundServer::Address(socket).c_str(), 1);
    const std::string nowhere = (dir / "nowhere").string();
    for (const char* name : kOtherSoundSystems) ::setenv(name, nowhere.c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    sound = std::make_unique<test::SoundServer>(socket);
    ASSERT_TRUE(sound->Ready(30000));
    ASSERT_TRUE(sound->StartRecording(wav));
    ASSERT_TRUE(host.Start(KORVELA_CLIPWELL_PATH));
    fs::create_directories(service.Root() / "songs");
    fs::create_directories(drive / kCacheFolderName);
  }
  void TearDown() override {
    NetPlayer::TearDown();
    host.Stop();
    sound->StopRecording();
    sound.reset();
    ::unsetenv("PULSE_SERVER");
    for (const char* name : kOtherSoundSystems) ::unsetenv(name);
  }
  static constexpr const char* kOtherSoundSystems[] = {"PIPEWIRE_REMOTE", "ALSA_CONFIG_PATH", "SDL_AUDIODRIVER",
                                                       "AUDIODEV"};
  fs::path socket = dir / "pulse-native";
  std::unique_ptr<test::SoundServer> sound;
};

// A recording heard through the media host over the queue's song: the song stops
// and stays selected, the queue starts nothing over the recording or after it, the
// recording seeks, ends by itself, and Play then starts the song again.
TEST_F(SoundPlayer, ARecordingPlaysInPlaceOfTheSongWhichStaysForPlay) {
  Connect();
  Song("300003", 30, 660);
  MakePlayer({{"StartOnRun", 1}});
  CachedCopy("300003");
  const fs::path take = dir / "take.ogg";
  ASSERT_TRUE(test::MakeRecording(take, 8.0, 440, {"Song 300003", "Singer", "Anna", "2027-01-05T20:14:03"}));
  std::vector<std::string> recordingEvents;
  player->OnRecordingFileChanged = [&](const std::string& path) { recordingEvents.push_back(path); };
  ASSERT_TRUE(player->OrdersAdd(Orders({"300003"})));
  player->Initialize();
  ASSERT_TRUE(Until([&] { return player->State() == psPlaying; }));
  const double songFrom = WavSeconds(wav);
  ASSERT_TRUE(Until([&] { return WavSeconds(wav) >= songFrom + 1.5; }));
  const int32_t orderId = IdOf("300003");

  ASSERT_TRUE(player->PlayRecordingFile(take.string(), "Song 300003", "Anna"));
  EXPECT_EQ(player->RecordingFile(), take.string());
  ASSERT_TRUE(Until([&] { return player->FileOpen() && player->Duration() > 0 && player->State() == psPlaying; }));
  const double recordingFrom = WavSeconds(wav);
  const uint32_t openedAt = TickCount();
  EXPECT_NEAR(player->Duration(), 8000, 150);
  EXPECT_FALSE(player->OrderTimerEnabled());
  ASSERT_TRUE(Until([&] { return WavSeconds(wav) >= recordingFrom + 2.0; }));
  // The seek bar's move: the position jumps ahead and the position reports follow it.
  player->SetProgress(5000);
  ASSERT_TRUE(Until([&] { return player->Progress() >= 5000; }, 10000));
  // The end of the recording: nothing of the queue started meanwhile, and nothing does after.
  ASSERT_TRUE(Until([&] { return player->RecordingFile().empty(); }, 20000));
  // The seek left out about three of the eight seconds.
  EXPECT_LT(TicksSince(openedAt), 6500u);
  PumpFor(TKxPlayer::kOrderIntervalMs + 1000);
  EXPECT_TRUE(player->Idle());
  EXPECT_EQ(recordingEvents, (std::vector<std::string>{take.string(), ""}));
  ASSERT_EQ(player->PlayOrders().Count(), 1);
  ASSERT_NE(player->PlayOrders().SelectedItem(), nullptr);
  EXPECT_EQ(player->PlayOrders().SelectedItem()->OrderId, orderId);
  EXPECT_EQ(rec.Count("opened"), 2u);  // the song, then the recording
  const auto during = ReadWav(wav);
  // Heard: the recording's tone where the song's was, on both channels.
  EXPECT_EQ(DominantTone(during.left, during.rate, 440, 660, songFrom + 0.3, songFrom + 1.2), 660);
  EXPECT_EQ(DominantTone(during.left, during.rate, 440, 660, recordingFrom + 0.5, recordingFrom + 1.8), 440);
  EXPECT_EQ(DominantTone(during.right, during.rate, 440, 660, recordingFrom + 0.5, recordingFrom + 1.8), 440);

  // Play: the song that gave way starts again.
  player->TurnPlay();
  ASSERT_TRUE(Until([&] { return rec.Count("opened") == 3u && player->State() == psPlaying; }));
  const double againFrom = WavSeconds(wav);
  ASSERT_TRUE(Until([&] { return WavSeconds(wav) >= againFrom + 1.5; }));
  const auto after = ReadWav(wav);
  EXPECT_EQ(DominantTone(after.left, after.rate, 440, 660, againFrom + 0.3, againFrom + 1.3), 660);
  EXPECT_EQ(player->PlayOrders().SelectedItem()->OrderId, orderId);
}

// A queue that waits for songs waits through a recording: a song added meanwhile
// starts once the recording is closed, not over it.
TEST_F(SoundPlayer, ASongAddedWhileARecordingPlaysWaitsForItsEnd) {
  Connect();
  Song("300005", 4, 550);
  MakePlayer({{"StartOnRun", 1}});
  const fs::path take = dir / "take.ogg";
  ASSERT_TRUE(test::MakeRecording(take, 30.0, 440, {}));
  // An empty queue that starts songs as they come.
  player->Initialize();
  ASSERT_TRUE(player->OrderTimerEnabled());
  ASSERT_TRUE(player->PlayRecordingFile(take.string(), "take", ""));
  ASSERT_TRUE(Until([&] { return player->FileOpen() && player->State() == psPlaying; }));
  ASSERT_TRUE(player->OrdersAdd(Orders({"300005"}, true)));
  PumpFor(TKxPlayer::kOrderIntervalMs * 2);
  EXPECT_EQ(player->RecordingFile(), take.string());
  EXPECT_EQ(player->PlayOrders().SelectedItem(), nullptr);
  EXPECT_EQ(rec.Count("opened"), 1u);
  ASSERT_TRUE(player->CloseRecordingFile());
  ASSERT_TRUE(Until([&] { return rec.Count("opened") == 2u; }));
  ASSERT_NE(player->PlayOrders().SelectedItem(), nullptr);
  EXPECT_EQ(player->PlayOrders().SelectedItem()->SongNumber(), "300005");
  EXPECT_TRUE(player->RecordingFile().empty());
}

// Starting an order ends the recording at once: the song is heard, not both.
TEST_F(SoundPlayer, AnOrderStartedWhileARecordingPlaysTakesItsPlace) {
  Connect();
  Song("300006", 30, 660);
  MakePlayer();
  CachedCopy("300006");
  const fs::path take = dir / "take.ogg";
  ASSERT_TRUE(test::MakeRecording(take, 30.0, 440, {}));
  ASSERT_TRUE(player->OrdersAdd(Orders({"300006"})));
  player->PlayAOrder(IdOf("300006"));
  ASSERT_TRUE(Until([&] { return player->State() == psPlaying; }));
  std::vector<std::string> recordingEvents;
  player->OnRecordingFileChanged = [&](const std::string& path) { recordingEvents.push_back(path); };
  ASSERT_TRUE(player->PlayRecordingFile(take.string(), "take", ""));
  ASSERT_TRUE(Until([&] { return rec.Count("opened") == 2u && player->State() == psPlaying; }));
  const double takeFrom = WavSeconds(wav);
  ASSERT_TRUE(Until([&] { return WavSeconds(wav) >= takeFrom + 1.5; }));
  player->PlayAOrder(IdOf("300006"));
  EXPECT_TRUE(player->RecordingFile().empty());
  ASSERT_TRUE(Until([&] { return rec.Count("opened") == 3u && player->State() == psPlaying; }));
  const double songFrom = WavSeconds(wav);
  ASSERT_TRUE(Until([&] { return WavSeconds(wav) >= songFrom + 2.0; }));
  const auto audio = ReadWav(wav);
  EXPECT_EQ(DominantTone(audio.left, audio.rate, 440, 660, takeFrom + 0.3, takeFrom + 1.3), 440);
  EXPECT_EQ(DominantTone(audio.left, audio.rate, 440, 660, songFrom + 0.8, songFrom + 1.8), 660);
  EXPECT_EQ(recordingEvents, (std::vector<std::string>{take.string(), ""}));
}

TEST(ADPlayer, CountsItsSecondsAndEndsOnce) {
  TADPlayer ad;
  std::vector<std::string> events;
  ad.OnADStart = [&](const std::string& url, int32_t second, int32_t position, const std::string& size) {
    events.push_back("start " + url + " " + std::to_string(second) + " " + std::to_string(position) + " " + size);
  };
  ad.OnADEnd = [&] { events.push_back("end " + std::to_string(ad.Count())); };
  ad.Stop();  // nothing showing: nothing to end
  TAdSetting setting{"u", 2, 1, 0, 3, "s"};
  ad.Start(setting);
  ad.Start(TAdSetting{"other", 9, 0, 0, 0, ""});  // one at a time
  EXPECT_TRUE(ad.IsPlaying());
  EXPECT_EQ(ad.Wait(), 2);
  ASSERT_TRUE(PumpUntil([&] { return !ad.IsPlaying(); }, kLong));
  EXPECT_EQ(events, (std::vector<std::string>{"start u 2 3 s", "end 2"}));
  // Ended early from outside, and started again afresh.
  ad.Start(setting);
  ad.Stop();
  ad.Stop();
  EXPECT_EQ(events.size(), 4u);
  EXPECT_EQ(events.back(), "end 0");
  PumpFor(1500);
  EXPECT_EQ(events.size(), 4u);
}

}  // namespace
}  // namespace korvela
