// The player's settings and their effects, against a stand-in media host: volume
// steps, the start-up state, the scene, the full-screen viewer on idle input, the
// cache folders and the seconds played.
#include "player/kx_player.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "cache/url_names.h"
#include "platform/main_thread.h"
#include "player/fake_media_host.h"
#include "state/app_setting.h"
#include "support/temp_dir.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;
using test::FakeMediaHost;
using Settings = std::map<std::string, int32_t>;

// Answers opens and queries like a host with a 10 s file of one stereo track.
FakeMediaHost::TScript PlainHost() {
  // Records with no answer here get none. "getplaypos" is one of them, so the progress poll cannot
  // overwrite a position that a test pushes. Answering "stop" with "closefile" lets a start that
  // has to close the previous file go on at once.
  return [](const TMediaRecord& r) -> std::vector<TMediaRecord> {
    if (r.Name == "openfile") return {{"openfile", "1"}};
    if (r.Name == "getplaystate") return {{"getplaystate", "1"}};
    if (r.Name == "getduration") return {{"getduration", "10000"}};
    if (r.Name == "stop") return {{"closefile", "1"}};
    return {};
  };
}

// Reports whatever idle time the test last stored. A test keeps its own shared_ptr to it, so it
// can change the value after the player has taken the parts.
class FakeIdle final : public IInputIdle {
 public:
  uint32_t IdleMs() override { return idle; }
  std::atomic<uint32_t> idle{0};
};

// Drives as plain folders, their free space as given.
struct Drives {
  test::TempDir dir;
  std::vector<std::string> roots;
  // Keyed by the same root strings that List returns, trailing slash included; `at` throws for any
  // other spelling.
  std::map<std::string, uint64_t> free;
  std::map<std::string, bool> writable;
  // The order of the calls is the order in which the drives are listed, which matters because ties
  // and the choice among existing cache folders go to the later drive. The root ends in a slash
  // because the cache folder name is appended to it directly.
  std::string Add(const std::string& name, uint64_t freeBytes, bool canWrite = true, bool hasCache = false) {
    const std::string root = (dir / name).string() + "/";
    fs::create_directories(root);
    if (hasCache) fs::create_directories(root + kCacheFolderName);
    roots.push_back(root);
    free[root] = freeBytes;
    writable[root] = canWrite;
    return root;
  }
  // The functions hold `this` and read the maps when called. Drives added after this call are
  // therefore still seen, and this object must stay in place for as long as the access is used.
  TDriveAccess Access() {
    return {[this] { return roots; }, [this](const std::string& d) { return free.at(d); },
            [this](const std::string& d) { return writable.at(d) && IsDriveWritableHere(d); }};
  }
  // Probes by making a folder and removing it again. create_directory returns false for a folder
  // that already exists, so one left behind would make the drive read as not writable. Errors go
  // to `ec` and count as false instead of throwing.
  static bool IsDriveWritableHere(const std::string& d) {
    std::error_code ec;
    return fs::create_directory(d + "korvelaCache.Tmp", ec) && fs::remove(d + "korvelaCache.Tmp", ec);
  }
};

constexpr uint64_t kMiB = 1024 * 1024;

// The host exists before a test makes its first player, so the first command finds it. Players are
// locals of the tests and go before the drives and the host they use.
class PlayerSettings : public ::testing::Test {
 protected:
  // A player on its own database and settings file, with the settings given.
  std::unique_ptr<TKxPlayer> Make(const Settings& settings, TPlayerParts parts = {}) {
    // Settings files live in the process's user folder: each player gets a new one.
    static int files = 0;
    const std::string name = "player-" + std::to_string(++files);
    ++made;
    // The settings are stored before the player is constructed on the same name, so it starts with
    // them in place.
    TLumAppSetting store(name);
    for (const auto& [key, value] : settings) {
      // These three keys are stored as booleans, the others as integers; this lets the case tables
      // write 0 and 1 for both kinds.
      if (key == "StartOnRun" || key == "MuteOnRun" || key == "VoiceOnRun") store.SetAsBoolean(key, value != 0);
      else store.SetAsInteger(key, value);
    }
    settingFile = name;
    if (!parts.drives.List) parts.drives = drives.Access();
    // Adding the default drive after Access() was taken works because the list is read on use. A
    // test that added its own drives gets no extra one.
    if (drives.roots.empty()) drives.Add("disk", 1000 * kMiB);
    return std::make_unique<TKxPlayer>((dir / ("ikx" + std::to_string(made) + ".dat")).string(), name,
                                       std::move(parts));
  }
  // Takes what the host received since the last call and empties the list, so a bare call discards
  // earlier traffic. The position poll runs on a timer and the device query goes out when a host
  // is found; both would make exact comparisons depend on something other than the code under
  // test.
  std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const auto& r : host->Received())
      if (r.Name != "getplaypos" && r.Name != "getsounddevices") out.push_back(r.Name + "=" + r.Value);
    host->ClearReceived();
    return out;
  }
  // Builds the order list as JSON: Orders(2) gives song numbers 100001 and 100002, named "Song 1"
  // and "Song 2". Zero gives an empty array.
  static std::string Orders(int count) {
    std::string out = "[";
    for (int i = 1; i <= count; ++i) {
      out += std::string(i > 1 ? "," : "") + R"({"Song":{"SongNumber":"10000)" + std::to_string(i) +
             R"(","SongName":"Song )" + std::to_string(i) + R"(","SingerName":"Singer"}})";
    }
    return out + "]";
  }

  test::TempDir dir;
  Drives drives;
  // Held by pointer so that a test can replace it with a host that answers differently.
  std::unique_ptr<FakeMediaHost> host = std::make_unique<FakeMediaHost>(PlainHost());
  // The settings name of the player made last, for reading the store back.
  std::string settingFile;
  int made = 0;
};

// Scene 1 goes with plmHome and 2 with plmKtv. The values 0 and 3, just outside that range, fall
// back to scene 1, as a missing key does.
TEST_F(PlayerSettings, MissingKeysGiveTheDefaultsAndOddScenesStartAsHome) {
  const struct {
    Settings stored;
    int32_t scene;
    TPlayListMode mode;
  } cases[] = {{{}, 1, TPlayListMode::plmHome},
               {{{"Scene", 2}}, 2, TPlayListMode::plmKtv},
               {{{"Scene", 3}}, 1, TPlayListMode::plmHome},
               {{{"Scene", 0}}, 1, TPlayListMode::plmHome}};
  for (const auto& c : cases) {
    auto player = Make(c.stored);
    EXPECT_EQ(player->Scene(), c.scene);
    EXPECT_EQ(player->PlayOrders().PlayListMode(), c.mode);
  }
  auto player = Make({});
  const TKxPlayerSetting& s = player->Setting();
  EXPECT_EQ(s.VolumeAdjust, 10);
  EXPECT_EQ(s.VolumeMax, 100);
  EXPECT_TRUE(s.StartOnRun);
  EXPECT_EQ(s.VolumeOnRun, 50);
  EXPECT_FALSE(s.MuteOnRun);
  EXPECT_TRUE(s.VoiceOnRun);
  EXPECT_EQ(s.FscEnter, 0);
  EXPECT_EQ(s.FscWait, 60);
  EXPECT_EQ(s.FscExit, 0);
}

// A step is VolumeMax divided by VolumeAdjust in whole numbers: 100 / 3 gives 33, so the level
// goes 33, 66, 99, and a fourth step to 132 is refused and leaves 99. Down is different: 5 less a
// step of 10 ends at 0.
TEST_F(PlayerSettings, VolumeSteps) {
  enum Op { Add, Dec };
  const struct {
    Settings stored;
    int32_t start;
    std::vector<Op> ops;
    std::vector<int32_t> volumes;  // after each operation
  } cases[] = {
      {{}, 95, {Add, Dec}, {95, 85}},  // the maximum is not reached off the steps
      {{}, 5, {Dec, Dec, Add}, {0, 0, 10}},
      {{{"VolumeAdjust", 3}}, 0, {Add, Add, Add, Add}, {33, 66, 99, 99}},
      {{{"VolumeAdjust", 0}}, 0, {Add, Add}, {10, 20}},  // no step count: ten steps
      {{{"VolumeAdjust", -4}}, 30, {Dec}, {20}},
      {{{"VolumeMax", 150}}, 90, {Add, Add}, {100, 100}},  // the host's ceiling
      {{{"VolumeMax", 60}, {"VolumeAdjust", 4}}, 45, {Add, Add}, {60, 60}},
  };
  for (const auto& c : cases) {
    auto player = Make(c.stored);
    player->SetVolume(c.start);
    // Drops the commands of the starting volume, so that the steps alone are compared.
    Sent();
    std::vector<int32_t> volumes;
    std::vector<std::string> expectedSent;
    int32_t before = c.start;
    for (Op op : c.ops) {
      op == Add ? player->VolumeAdd() : player->VolumeDec();
      volumes.push_back(player->Volume());
      // A step that leaves the level where it was sends nothing. From 5, the operations Dec, Dec,
      // Add send "setvolume=0" once and then "setvolume=10".
      if (player->Volume() != before) expectedSent.push_back("setvolume=" + std::to_string(player->Volume()));
      before = player->Volume();
    }
    EXPECT_EQ(volumes, c.volumes) << "start " << c.start;
    EXPECT_EQ(Sent(), expectedSent) << "start " << c.start;
  }
}

// In the second row the three 70s are the greeting to the host just found, the level itself and
// the end of the mute. Channel 2 then selects singing without the voice, and the closing 0 is the
// configured mute. The order timer follows StartOnRun; the idle timer runs when FscEnter or
// FscExit is on.
TEST_F(PlayerSettings, InitializeAppliesTheStartState) {
  const struct {
    Settings stored;
    std::vector<std::string> sent;
    bool orderTimer, idleTimer;
  } cases[] = {
      // The volume is sent even when it is the level already held, and it ends
      // the mute before mute is applied as configured.
      // The first command finds the host, which is told the volume first.
      {{}, {"setvolume=50", "setvolume=50", "setvolume=50", "setaudiochannel=1", "setvolume=50"}, true, false},
      {{{"VolumeOnRun", 70}, {"MuteOnRun", 1}, {"VoiceOnRun", 0}, {"StartOnRun", 0}, {"FscEnter", 1}},
       {"setvolume=70", "setvolume=70", "setvolume=70", "setaudiochannel=2", "setvolume=0"},
       false,
       true},
      {{{"FscExit", 1}},
       {"setvolume=50", "setvolume=50", "setvolume=50", "setaudiochannel=1", "setvolume=50"},
       true,
       true},
  };
  for (const auto& c : cases) {
    auto player = Make(c.stored);
    Sent();
    // Playing nothing: the order timer may tick without effect.
    player->Initialize();
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(player->OrderTimerEnabled(), c.orderTimer);
    EXPECT_EQ(player->IdleTimerEnabled(), c.idleTimer);
    // Finalize sends "stop" even though no file was opened.
    player->Finalize();
    EXPECT_FALSE(player->OrderTimerEnabled());
    EXPECT_EQ(Sent(), std::vector<std::string>{"stop="});
  }
}

// A page that loads again is told what the player is; the user's volume, mute and
// vocal choice stay, and nothing goes to the host.
TEST_F(PlayerSettings, RetellingTheStateChangesNothing) {
  // With StartOnRun off the order timer stays off, so no order start can add events of its own.
  auto player = Make({{"VolumeOnRun", 70}, {"StartOnRun", 0}});
  player->Initialize();
  player->SetVolume(30);
  player->SetIsMute(true);
  player->SetWithVoice(false);
  Sent();
  std::vector<std::string> told;
  // The handlers are attached after the changes above, so the list holds nothing but what
  // RetellState reports.
  player->OnVolumeChanged = [&](int32_t v) { told.push_back("volume " + std::to_string(v)); };
  player->OnMuteChanged = [&](bool m) { told.push_back(m ? "muted" : "sounding"); };
  player->OnVoiceChanged = [&](bool v) { told.push_back(v ? "vocal" : "backing"); };
  player->OnStateChanged = [&](int32_t s) { told.push_back("state " + std::to_string(s)); };
  player->OnTitleChanged = [&](const std::string& t, const std::string&) { told.push_back("title " + t); };
  player->RetellState();
  // Gives the main loop time to deliver late events or commands, which the exact comparisons would
  // then show.
  PumpFor(100);
  EXPECT_EQ(told, (std::vector<std::string>{"volume 30", "muted", "backing", "title ", "state 0"}));
  EXPECT_EQ(Sent(), std::vector<std::string>{});
  EXPECT_EQ(player->Volume(), 30);
  EXPECT_TRUE(player->IsMute());
  EXPECT_FALSE(player->WithVoice());
}

TEST_F(PlayerSettings, SceneSwitchesThePlayListModeInMemoryOnly) {
  auto player = Make({});
  ASSERT_TRUE(player->OrdersAdd(Orders(3)));
  // The third order is made the current one so that a jump to the first is visible.
  player->PlayAOrder(player->PlayOrders()[2].OrderId);
  ASSERT_EQ(player->PlayOrders().Selected(), 2);
  // The steps build on each other. Values 3 and 0 read as scene 1 and keep order 2; the first
  // change to scene 2 moves to order 0. Setting 2 again changes nothing, and going back to 1 does
  // not restore the earlier order.
  const struct {
    int32_t value;
    int32_t scene;
    int selected;
  } steps[] = {{3, 1, 2}, {0, 1, 2}, {1, 1, 2}, {2, 2, 0}, {2, 2, 0}, {1, 1, 0}};
  for (const auto& s : steps) {
    player->SetScene(s.value);
    EXPECT_EQ(player->Scene(), s.scene) << s.value;
    EXPECT_EQ(player->PlayOrders().PlayListMode(), static_cast<TPlayListMode>(s.scene - 1));
    // Switching to KTV while another order plays starts the first one.
    EXPECT_EQ(player->PlayOrders().Selected(), s.selected) << s.value;
    // The cache shown as selected has to move along with the selection.
    EXPECT_EQ(player->SelectedCache(), &player->PlayOrders()[s.selected].SongFile().CacheDown());
  }
  // The default of -1 comes back because the key was never written.
  EXPECT_EQ(TLumAppSetting(settingFile).GetAsInteger("Scene", -1), -1);
}

TEST_F(PlayerSettings, TheViewerComesUpOnIdleInputAndGoesOnInput) {
  auto idle = std::make_shared<FakeIdle>();
  TPlayerParts parts;
  parts.inputIdle = idle;
  auto player = Make({{"FscEnter", 1}, {"FscExit", 1}, {"FscWait", 60}}, std::move(parts));
  std::vector<bool> events;
  player->OnIdleChanged = [&](bool isIdle) { events.push_back(isIdle); };
  player->Initialize();
  // The new idle time is set and the old events are cleared without a main-loop turn in between,
  // so no event from the previous value can slip into the result. On a timeout the list comes back
  // short and the comparison fails.
  auto collect = [&](uint32_t idleMs, size_t count) {
    idle->idle = idleMs;
    events.clear();
    PumpUntil([&] { return events.size() >= count; }, 10000);
    return events;
  };
  using B = std::vector<bool>;
  // The state repeats on every check while it holds.
  EXPECT_EQ(collect(61000, 3), (B{true, true, true}));
  const uint32_t shown = player->LastIdleTime();
  EXPECT_NE(shown, 0u);
  EXPECT_EQ(collect(0, 3), (B{false, false, false}));
  // The page starting the viewer itself: input before that moment does not end it.
  player->StartIdle();
  // An idle time of 5 s puts the last input before StartIdle, so the viewer does not end. It is
  // also below the 60 s wait, so no entering is reported either.
  idle->idle = 5000;
  events.clear();
  PumpFor(700);
  EXPECT_TRUE(events.empty());
}

TEST_F(PlayerSettings, ViewerRulesFollowTheSettings) {
  // FscWait is in seconds and the idle time in milliseconds: a wait of 60 gives nothing at 59000
  // and an entering at 60001. In the last row neither timer condition is met, so even an hour
  // without input reports nothing.
  const struct {
    Settings stored;
    uint32_t idleMs;
    bool expectEvents;
    bool expectIdle;
  } cases[] = {
      {{{"FscEnter", 1}, {"FscWait", 60}}, 59000, false, false},
      {{{"FscEnter", 1}, {"FscWait", 60}}, 60001, true, true},
      {{{"FscEnter", 1}, {"FscWait", 5}}, 5001, true, true},
      {{{"FscExit", 1}, {"FscWait", 5}}, 9000, true, false},       // no entering: input still reads as "after"
      {{{"FscEnter", 2}, {"FscExit", 2}}, 3600000, false, false},  // only 1 means on
  };
  for (const auto& c : cases) {
    auto idle = std::make_shared<FakeIdle>();
    idle->idle = c.idleMs;
    TPlayerParts parts;
    parts.inputIdle = idle;
    auto player = Make(c.stored, std::move(parts));
    std::vector<bool> events;
    player->OnIdleChanged = [&](bool isIdle) { events.push_back(isIdle); };
    player->Initialize();
    PumpFor(800);
    EXPECT_EQ(!events.empty(), c.expectEvents) << c.idleMs;
    // back() on an empty vector is undefined, and some rows expect no events.
    if (!events.empty()) {
      EXPECT_EQ(events.back(), c.expectIdle) << c.idleMs;
    }
  }
}

TEST_F(PlayerSettings, FullScreenSettingsChangeAtRunTime) {
  auto player = Make({});
  player->Initialize();
  // One player goes through all steps, so each row gives the whole state after it. A refused value
  // keeps the old one: FscWait takes 30 and 86399 but not 0 or 86400, and the unknown name "Fsc"
  // changes nothing. Turning FscEnter off leaves the timer running while FscExit is on.
  const struct {
    const char* name;
    int32_t value;
    int32_t enter, exit, wait;
    bool idleTimer;
  } steps[] = {
      {"FscEnter", 1, 1, 0, 60, true},    {"FscExit", 1, 1, 1, 60, true},      {"FscEnter", 0, 0, 1, 60, true},
      {"FscExit", 0, 0, 0, 60, false},    {"FscWait", 86400, 0, 0, 60, false}, {"FscWait", 86399, 0, 0, 86399, false},
      {"FscWait", 0, 0, 0, 86399, false}, {"FscWait", 30, 0, 0, 30, false},    {"Fsc", 1, 0, 0, 30, false},
      {"FscExit", 1, 0, 1, 30, true},
  };
  for (const auto& s : steps) {
    player->SetFullScreen(s.name, s.value);
    const auto& set = player->Setting();
    EXPECT_EQ(set.FscEnter, s.enter) << s.name << s.value;
    EXPECT_EQ(set.FscExit, s.exit) << s.name << s.value;
    EXPECT_EQ(set.FscWait, s.wait) << s.name << s.value;
    EXPECT_EQ(player->IdleTimerEnabled(), s.idleTimer) << s.name << s.value;
  }
}

TEST_F(PlayerSettings, CacheFolders) {
  struct Drive {
    const char* name;
    uint64_t freeMiB;
    bool writable;
    bool hasCache;
  };
  // Drives that already have a cache folder are all listed, and the last of them with enough room
  // is used; 500 MiB is enough and 299 is not. If none qualifies, a folder is made on the drive
  // with the most free space. In the row where "b" takes nothing, "c" is never considered despite
  // its 5000 MiB.
  const struct {
    const char* what;
    std::vector<Drive> drives;
    const char* cacheDir;                // drive name, or "" for the fallback
    std::vector<std::string> cacheDirs;  // drive names
  } cases[] = {
      {"two with room: the later", {{"a", 900, true, true}, {"b", 500, true, true}}, "b", {"a", "b"}},
      {"the later is full", {{"a", 900, true, true}, {"b", 299, true, true}}, "a", {"a", "b"}},
      {"none with room: a new one", {{"a", 100, true, true}, {"b", 200, true, false}}, "b", {"a", "b"}},
      {"none yet: most free", {{"a", 100, true, false}, {"b", 900, true, false}, {"c", 500, true, false}}, "b", {"b"}},
      {"a tie: the later", {{"a", 700, true, false}, {"b", 700, true, false}}, "b", {"b"}},
      {"the walk ends at a drive that takes nothing",
       {{"a", 100, true, false}, {"b", 900, false, false}, {"c", 5000, true, false}},
       "a",
       {"a"}},
      {"no drive takes a folder", {{"a", 900, false, false}}, "", {""}},
      {"no drives", {}, "", {""}},
  };
  for (const auto& c : cases) {
    Drives d;
    std::map<std::string, std::string> roots;
    for (const auto& drive : c.drives)
      roots[drive.name] = d.Add(drive.name, drive.freeMiB * kMiB, drive.writable, drive.hasCache);
    const std::string fallback = (d.dir / "home").string();
    // Turns a drive name of the table into the expected folder path; the empty name stands for the
    // fallback folder.
    auto folder = [&](const std::string& name) {
      return (name.empty() ? fallback + "/" : roots[name]) + kCacheFolderName;
    };
    const TCacheFolders got = ChooseCacheFolders(d.Access(), fallback);
    EXPECT_EQ(got.CacheDir, folder(c.cacheDir)) << c.what;
    // The choice also creates the folder, so it must exist even where no drive had one.
    EXPECT_TRUE(fs::is_directory(got.CacheDir)) << c.what;
    std::vector<std::string> expected;
    for (const auto& name : c.cacheDirs) expected.push_back(folder(name));
    EXPECT_EQ(got.CacheDirs, expected) << c.what;
  }
  // The player takes the same choice when it is made.
  drives.Add("x", 400 * kMiB, true, true);
  drives.Add("y", 800 * kMiB, true, false);
  // "y" has more free space, but "x" already has a cache folder and 400 MiB are enough, so "x" is
  // used and no folder on "y" is listed.
  auto player = Make({});
  EXPECT_EQ(player->CacheDir(), drives.roots[0] + kCacheFolderName);
  EXPECT_EQ(player->CacheDirs(), std::vector<std::string>{drives.roots[0] + kCacheFolderName});
}

TEST_F(PlayerSettings, PlayedSecondsRoundHalvesToEven) {
  // An exact half goes to the even neighbour: 1500 and 2500 both give 2, while 3500 gives 4.
  const struct {
    int32_t ms, seconds;
  } rounding[] = {{0, 0}, {499, 0}, {500, 0}, {501, 1}, {1500, 2}, {2500, 2}, {3500, 4}, {-1500, -2}};
  for (const auto& r : rounding) EXPECT_EQ(RoundSeconds(r.ms), r.seconds) << r.ms;

  auto player = Make({});
  const std::string clip = (dir / "clip.kxd").string();
  // The file has to exist, because opening a missing one fails before anything is sent.
  test::WriteFile(clip, "data");
  int32_t expected = 0;
  for (int32_t position : {2500, 1500, 700}) {
    ASSERT_NE(player->OpenFile(clip, true), 0);
    host->Push("getplaypos", std::to_string(position));
    ASSERT_TRUE(PumpUntil([&] { return player->Progress() == position; }, 10000));
    // The total already includes the file still open. Closing it must keep the same number,
    // neither losing that file nor counting it twice.
    EXPECT_EQ(player->PlaySeconds(), expected + RoundSeconds(position));
    host->Push("closefile", "1");
    ASSERT_TRUE(PumpUntil([&] { return player->State() == 0; }, 10000));
    expected += RoundSeconds(position);
    EXPECT_EQ(player->PlaySeconds(), expected);
  }
  // States the sum without RoundSeconds: 2500, 1500 and 700 ms give 5 s, where rounding halves up
  // would give 6.
  EXPECT_EQ(expected, 2 + 2 + 1);
}

// Starting an order may wait for the previous file's close with the main loop
// running. Whatever happens to the selection meanwhile, the waiting start then
// neither opens its file nor announces its song.
TEST_F(PlayerSettings, AStartThatWaitedGivesWayToWhatHappenedMeanwhile) {
  enum class Meanwhile { SelectAnother, DeleteIt };
  for (Meanwhile meanwhile : {Meanwhile::SelectAnother, Meanwhile::DeleteIt}) {
    // A host that never answers a stop: every start after the first waits 2 s.
    host.reset();
    host = std::make_unique<FakeMediaHost>([](const TMediaRecord& r) -> std::vector<TMediaRecord> {
      if (r.Name == "openfile") return {{"openfile", "1"}};
      if (r.Name == "getplaystate") return {{"getplaystate", "1"}};
      return {};
    });
    auto player = Make({{"StartOnRun", 0}});
    // Complete cache files for three songs: the starts open them without a download.
    const std::string folder = player->CacheDir();
    // The index gives each file's full size. The 4 matches the four bytes of "data" written below,
    // which makes the files count as complete.
    std::string index = "[FileSize]\n";
    std::string orders = "[";
    std::vector<std::string> names;
    for (const char* n : {"1", "2", "3"}) {
      const std::string url = std::string("http://127.0.0.1:9/song") + n + ".mp4";
      names.push_back(CacheFileNameFromUrl(url));
      test::WriteFile(folder + "/" + names.back(), "data");
      index += names.back() + "=4\n";
      orders += std::string(*n == '1' ? "" : ",") + R"({"Song":{"SongNumber":"20000)" + n + R"(","SongName":"S)" + n +
                R"(","SongFile":{"FileUrl":")" + url + R"("}}})";
    }
    test::WriteFile(folder + "/cache.dat", index);
    ASSERT_TRUE(player->OrdersAdd(orders + "]"));
    std::vector<std::string> titles;
    // Empty titles are dropped, leaving the songs that were really announced.
    player->OnTitleChanged = [&](const std::string& t, const std::string&) {
      if (!t.empty()) titles.push_back(t);
    };
    auto& list = player->PlayOrders();
    list.SetSelected(0);
    // The ids are taken now because positions shift when an order is deleted.
    const int32_t second = list[1].OrderId, third = list[2].OrderId;
    // Posted work runs when the main loop turns, which first happens inside the wait of
    // SetSelected(1) below. It thus changes the selection or the list in the middle of that start,
    // and is done before the captured locals go.
    PostToMainThread([&] {
      if (meanwhile == Meanwhile::SelectAnother) player->PlayAOrder(third);
      else player->OrdersDelete(std::to_string(second));
    });
    list.SetSelected(1);  // waits for the first file's close, which never comes
    std::vector<std::string> opened;
    for (const auto& r : host->Received())
      if (r.Name == "openfile") opened.push_back(fs::path(r.Value).filename().string());
    if (meanwhile == Meanwhile::SelectAnother) {
      // The second song's file is missing from the list: its start resumed after the third had
      // been selected and gave up.
      EXPECT_EQ(opened, (std::vector<std::string>{names[0], names[2]}));
      EXPECT_EQ(titles, (std::vector<std::string>{"S1", "S3"}));
      EXPECT_EQ(list.SelectedId(), third);
      EXPECT_EQ(player->SelectedCache(), &list[2].SongFile().CacheDown());
    } else {
      EXPECT_EQ(opened, std::vector<std::string>{names[0]});
      EXPECT_EQ(titles, std::vector<std::string>{"S1"});
      EXPECT_EQ(list.Count(), 2);
      // The queue keeps its place just before the deleted order; nothing plays.
      EXPECT_EQ(list.Selected(), 0);
      EXPECT_EQ(player->SelectedCache(), nullptr);
    }
    // The player goes first, so that the next round replaces the host with no player using it.
    player.reset();
  }
}

}  // namespace
}  // namespace korvela
