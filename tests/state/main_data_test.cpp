#include "state/main_data.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "state/app_setting.h"
#include "state/default_settings.h"
#include "support/temp_dir.h"

namespace korvela {
namespace {

class MainData : public testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove(TLumAppSetting::SettingsFile()); }
};

TEST_F(MainData, FirstRunWritesTheDefaultsAndAnswersThemInOrder) {
  TMainDataDM dm;
  // Constructing the object is enough to make it the one that MainDataDM() answers.
  EXPECT_EQ(MainDataDM(), &dm);
  const std::string all = dm.GetAppSettings("");
  EXPECT_EQ(all, std::string(kDefaultSettingsJson));
  // ordered_json keeps the order of the text; plain nlohmann::json sorts its keys, and the checks
  // on the first and last key would then say nothing about the output.
  const auto doc = nlohmann::ordered_json::parse(all);
  ASSERT_EQ(doc.size(), 26u);
  EXPECT_EQ(doc.begin().key(), "AutoLogin");
  EXPECT_EQ((--doc.end()).key(), "Debug");
  // The values are in the file, not only in the template.
  TLumAppSetting store;
  EXPECT_EQ(store.GetAsString("VolumeOnRun", ""), "50");
  EXPECT_EQ(store.GetAsString("ExitPwd", "unset"), "");
  EXPECT_EQ(store.GetAsString("AutoLogin", ""), "True");
}

TEST_F(MainData, LaterRunsKeepWhatTheUserChanged) {
  {
    // The inner scope ends the first object before the second opens the same file, as two runs of
    // the program would.
    TMainDataDM first;
    first.SetAppSettings(R"({"Scene":3})");
  }
  TMainDataDM second;
  EXPECT_EQ(second.GetSettingAsInteger("Scene", 1), 3);
}

TEST_F(MainData, SetAppSettingsForwardsFscKeysToThePlayer) {
  TMainDataDM dm;
  std::vector<std::pair<std::string, std::string>> seen;
  dm.OnPlayerSettingChanged = [&](const std::string& k, const std::string& v) { seen.emplace_back(k, v); };
  // Debug is stored but not forwarded. The Fsc values reach the handler as text, 30 as "30", in
  // the order of the JSON members.
  EXPECT_TRUE(dm.SetAppSettings(R"({"FscWait":30,"Debug":true,"FscEnter":1})"));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(std::string("FscWait"), std::string("30")));
  EXPECT_EQ(seen[1], std::make_pair(std::string("FscEnter"), std::string("1")));
  EXPECT_EQ(dm.GetSettingAsInteger("FscWait", 0), 30);
  EXPECT_TRUE(dm.GetSettingAsBoolean("Debug", false));
  // Not a JSON object: false, nothing raised, nothing changed.
  seen.clear();
  EXPECT_FALSE(dm.SetAppSettings("[1]"));
  EXPECT_TRUE(seen.empty());
  // Reading is stricter than writing: a bad template raises, where SetAppSettings only answers
  // false.
  EXPECT_THROW(dm.GetAppSettings("nope"), std::exception);
}

TEST_F(MainData, ShortcutRebindMovesTheCode) {
  TMainDataDM dm;
  EXPECT_EQ(dm.Shortcuts().at(114), "ShortcutVolumeAdd");
  EXPECT_EQ(dm.Shortcuts().at(ShortcutCode(kShortcutCtrl, 38)), "ShortcutPrevious");
  // The nine of a new settings file, and the key and speed steps (F6 to F9) and the
  // microphone (F10) from the template.
  EXPECT_EQ(dm.Shortcuts().size(), 14u);
  EXPECT_EQ(dm.Shortcuts().at(117), "ShortcutKeyDown");
  EXPECT_EQ(dm.Shortcuts().at(120), "ShortcutTempoUp");
  EXPECT_EQ(dm.Shortcuts().at(121), "ShortcutMic");
  EXPECT_TRUE(dm.SetAppSettings(R"({"ShortcutVolumeAdd":4107})"));
  EXPECT_EQ(dm.Shortcuts().at(4107), "ShortcutVolumeAdd");
  EXPECT_EQ(dm.Shortcuts().count(114), 0u);
}

TEST_F(MainData, DuplicateShortcutKeepsTheFirstAndDropsTheRestUntilMended) {
  TMainDataDM dm;
  // ShortcutNext takes Space, which ShortcutPlay already has.
  EXPECT_TRUE(dm.SetAppSettings(R"({"ShortcutNext":32})"));
  EXPECT_EQ(dm.Shortcuts().at(32), "ShortcutPlay");
  EXPECT_EQ(dm.Shortcuts().count(4038), 1u);  // before the conflict
  EXPECT_EQ(dm.Shortcuts().count(114), 0u);   // after it: missing
  EXPECT_EQ(dm.Shortcuts().size(), 3u);
  EXPECT_THROW(dm.LoadShortcuts(), std::exception);
  EXPECT_TRUE(dm.SetAppSettings(R"({"ShortcutNext":4040})"));
  EXPECT_EQ(dm.Shortcuts().size(), 14u);
}

TEST_F(MainData, MissingShortcutKeysTakeTheTemplate) {
  {
    TLumAppSetting store;  // a file made by someone else: no defaults written
    // One stored value is enough for the next object to find an existing file, so it fills the
    // gaps while reading.
    store.SetAsInteger("ShortcutPlay", 32);
  }
  TMainDataDM dm;
  EXPECT_EQ(dm.Shortcuts().at(4082), "ShortcutReplay");
  // The template's code for volume up is 107, whereas a new settings file gets 114, as the rebind
  // test shows.
  EXPECT_EQ(dm.Shortcuts().at(107), "ShortcutVolumeAdd");
}

TEST_F(MainData, UsedFlags) {
  TMainDataDM dm;
  EXPECT_FALSE(dm.GetUsed("TExtensionJsPlayer"));
  EXPECT_TRUE(dm.SetUsed("TExtensionJsPlayer", true));
  EXPECT_TRUE(dm.GetUsed("TExtensionJsPlayer"));
}

TEST_F(MainData, StateNamesAreExact) {
  MainDataParts parts;
  // A fixed pair of monitors replaces the real screen, so the count does not depend on the machine
  // running the test.
  parts.screen = std::make_unique<FixedScreenInfo>(
      std::vector<MonitorRect>{{0, 0, 1920, 1080, true}, {1920, 0, 1280, 720, false}});
  TMainDataDM dm(std::move(parts));
  EXPECT_EQ(dm.GetState("DISPLAY_COUNT"), 2);
  // Names are matched with their case, and an unknown name answers -1, which keeps it apart from a
  // real 0.
  EXPECT_EQ(dm.GetState("display_count"), -1);
  EXPECT_EQ(dm.GetState(""), -1);
  EXPECT_EQ(dm.GetState("FORCE_INSTALL"), 0);
  dm.SetInstallInfo({2, ""});
  EXPECT_EQ(dm.GetState("FORCE_INSTALL"), 0);
  dm.SetInstallInfo({1, "http://x/i"});
  EXPECT_EQ(dm.GetState("FORCE_INSTALL"), 0);
  // With the same second field, going from 1 to 2 in the first is what turns the answer to 1.
  dm.SetInstallInfo({2, "http://x/i"});
  EXPECT_EQ(dm.GetState("FORCE_INSTALL"), 1);
}

TEST_F(MainData, UserRecordEvents) {
  TMainDataDM dm;
  std::vector<std::string> events;
  dm.OnMyInfoChanged = [&](const TKxUser& u) { events.push_back("info " + std::to_string(u.UserId)); };
  dm.OnMyVipChanged = [&](const TKxVip& v) { events.push_back("vip " + std::to_string(v.VipId)); };
  dm.OnPlayerADEnableChanged = [&](bool on) { events.push_back(on ? "ad on" : "ad off"); };
  dm.OnMyMailChanged = [&](int32_t n) { events.push_back("mail " + std::to_string(n)); };

  TKxUser user{12, "Mia", "p.png", {3, "Gold", 46000.0, 30}};
  // Each call raises the info event and then the ad event; the ad is off because the VipId is 3,
  // not 0.
  dm.SetMyInfo(user);
  dm.SetMyInfo(user);  // raised again though nothing changed
  EXPECT_EQ(events, (std::vector<std::string>{"info 12", "ad off", "info 12", "ad off"}));

  events.clear();
  TKxVip vip = user.Vip;
  vip.RemainDays = 29;
  dm.SetMyVip(vip);  // RemainDays alone: nothing
  EXPECT_TRUE(events.empty());
  // The change is not merely silent, it is not stored: the record still has 30 days.
  EXPECT_EQ(dm.MyVip().RemainDays, 30);
  vip.VipId = 0;
  dm.SetMyVip(vip);
  // A VipId of 0 turns the ad back on, and the vip event comes before the ad event.
  EXPECT_EQ(events, (std::vector<std::string>{"vip 0", "ad on"}));
  // There is one record behind both getters: what SetMyVip stores also shows in MyInfo().
  EXPECT_EQ(dm.MyInfo().Vip, vip);

  events.clear();
  dm.SetMyMail(0);
  // A negative count leaves the number at 0 and raises nothing.
  dm.SetMyMail(-2);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(dm.MyMail(), 0);
  dm.SetMyMail(5);
  EXPECT_EQ(dm.MyMail(), 5);
  EXPECT_EQ(events, (std::vector<std::string>{"mail 5"}));
}

// No handler is set here, so each setter must check for one before calling it and still store its
// value.
TEST_F(MainData, EventsWithoutHandlersAreSilent) {
  TMainDataDM dm;
  dm.SetMyInfo({1, "a", "", {}});
  dm.SetMyVip({2, "b", 0, 0});
  dm.SetMyMail(3);
  EXPECT_EQ(dm.MyInfo().Vip.VipId, 2);
}

TEST(AppVersion, RootElementNameOfVersionDat) {
  test::TempDir dir;
  EXPECT_EQ(ReadAppVersion(dir / "version.dat"), "");
  test::WriteFile(dir / "version.dat", "");
  EXPECT_EQ(ReadAppVersion(dir / "version.dat"), "");
  test::WriteFile(dir / "version.dat", "<V3 build=\"7\"><x/></V3>");
  // Only the root element's name counts; its attribute and child are ignored.
  EXPECT_EQ(ReadAppVersion(dir / "version.dat"), "V3");
  // The root is never closed, so the text is not well-formed and gives the same answer as a
  // missing file.
  test::WriteFile(dir / "version.dat", "<V3>");
  EXPECT_EQ(ReadAppVersion(dir / "version.dat"), "");
}

TEST(AppVersion, RunningProgramAnswers) {
  // This is the name of the test executable itself, so renaming that target breaks the check.
  EXPECT_EQ(TMainDataDM::ExeName(), "state_tests");
  EXPECT_FALSE(TMainDataDM::FileVersion().empty());
  EXPECT_EQ(TMainDataDM::AppVersion(), "");  // no version.dat beside the tests
}

}  // namespace
}  // namespace korvela
