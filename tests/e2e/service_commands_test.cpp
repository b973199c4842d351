// The whole program against the reference service: an update announced in the
// service's configuration starts the update program only for a newer package.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/main_thread.h"
#include "service/service_test_support.h"
#include "shell/x_screen.h"
#include "support/program_process.h"
#include "support/temp_dir.h"
#include "support/web_harness.h"
#include "update/update_launcher.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] auto* const kDisplay = testing::AddGlobalTestEnvironment(new test::WebTestEnvironment);

// A program folder whose endpoint library names `service`, with a stand-in update
// program that writes its arguments, one a line, to "updater.args".
void InstallFor(const fs::path& folder, const test::ProtocolService& service) {
  test::CopyProgram(folder);
  fs::copy_file(test::DistFolder() / "liblinkbook.so", folder / "liblinkbook.so");
  test::WriteFile(folder / "linkbook.conf", "ProtocolVersion = 2.1\nProtocolUrls = " + service.TelnetUrl() +
                                                "\nCookieDomain = " + service.Url("/") +
                                                "\nRepeatCount = 1\nDetectUrl = " + service.DetectUrl() + "\n");
  test::WriteArgumentRecorder(folder / "updater", "updater.args");
}

std::string Configuration(const std::string& releaseDate, const std::string& packageId, const std::string& urls) {
  return R"({"AppKey":"k","UpgradeInfo":{"Install":{"Necessary":0,"Url":""},"Update":{"ReleaseDate":")" + releaseDate +
         R"(","PackageId":")" + packageId + R"(","Urls":)" + urls + "}}}";
}

TEST(ServiceCommands, AnAnnouncedUpdateStartsTheUpdaterOnlyForANewerPackage) {
  struct Case {
    const char* what;
    const char* installedDate;  // "ReleaseDate" of the installed update.xml
    const char* announcedDate;
    bool samePackage;  // the announcement names the installed package
    bool starts;
  };
  const Case cases[] = {
      {"a later release of another package", "2024-03-01 08:00:00", "2031-05-01 10:00:00", false, true},
      {"an earlier release", "2032-01-01", "2031-05-01 10:00:00", false, false},
      {"the installed package, released later", "2024-03-01", "2031-05-01 10:00:00", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ProtocolService service;
    test::TempDir folder, logs;
    InstallFor(folder.path(), service);
    test::WriteFile(folder / "update.xml", std::string("<update ReleaseDate=\"") + c.installedDate + "\"/>");
    const std::string packageId =
        c.samePackage ? GetLocalUpdateInfo(folder / "korvela").PackageId : "0123456789abcdef0123456789abcdef";
    const std::string a = service.Url("/updates/a.xml"), b = service.Url("/updates/b.xml");
    service.Answer("GET_APPCONFIG", Configuration(c.announcedDate, packageId, "[\"" + a + "\",\"" + b + "\"]"));

    test::Program program(folder.path(), logs / "korvela.log");
    const std::string outcome = c.starts ? "TMainForm.UpdateApp: the update program started"
                                         : "TMainForm.UpdateApp: the update program was not started";
    ASSERT_TRUE(test::LogHas(logs / "korvela.log", outcome, 90000)) << test::ReadFile(logs / "korvela.log");
    EXPECT_EQ(service.RequestsOf("GET_APPCONFIG").size(), 1u);
    if (c.starts) {
      ASSERT_TRUE(PumpUntil([&] { return fs::exists(folder / "updater.args"); }, 10000));
      // The running program's path and the addresses joined by ";".
      EXPECT_EQ(test::ReadFile(folder / "updater.args"), (folder / "korvela").string() + "\n" + a + ";" + b + "\n");
      // The index page once it is on the screen (its background colour), with the
      // connection's state it was told.
      test::ScreenImage screen;
      EXPECT_TRUE(PumpUntil(
          [&] {
            screen = test::CaptureScreen();
            return test::ShareOfColour(screen, 0, 0, screen.width, screen.height, 0x1b1830, 8) > 0.2;
          },
          30000));
      const fs::path shots = fs::path(KORVELA_TEST_SHOTS_DIR);
      fs::create_directories(shots);
      EXPECT_TRUE(test::SavePng(screen, shots / "update_announced.png"));
    } else {
      EXPECT_FALSE(fs::exists(folder / "updater.args"));
    }
    // Announcing an update never ends the running program.
    EXPECT_FALSE(program.WaitExit(0).has_value());
  }
}

// Installed by root for everyone and started by an ordinary user: the program folder
// is not theirs, so an announced update never starts the update program; the page
// says once, for that release, that updates come from the package manager.
TEST(ServiceCommands, AnInstallationForEveryoneLeavesUpdatesToThePackageManagerAndSaysSoOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "starting the program as another user needs root";
  test::ProtocolService service;
  test::TempDir folder, logs, homes;
  InstallFor(folder.path(), service);
  test::WriteFile(folder / "update.xml", "<update ReleaseDate=\"2024-03-01\"/>");
  service.Answer("GET_APPCONFIG", Configuration("2031-05-01 10:00:00", "0123456789abcdef0123456789abcdef",
                                                "[\"" + service.Url("/updates/a.xml") + "\"]"));
  for (const fs::path& open : {folder.path(), logs.path()})
    for (fs::path p = open; !p.empty() && p != p.root_path(); p = p.parent_path()) ::chmod(p.c_str(), 0755);
  const test::OtherUser cleo = test::MakeOtherUser(64103, homes / "cleo");
  const std::string told = "updated by its package manager", before = "was told of before";
  {
    test::Program program(folder.path(), logs / "first.log", {}, &cleo);
    ASSERT_TRUE(test::LogHas(logs / "first.log", told, 90000)) << test::ReadFile(logs / "first.log");
    PumpFor(3000);  // the message on the page, for the picture
    const fs::path shots = fs::path(KORVELA_TEST_SHOTS_DIR);
    fs::create_directories(shots);
    EXPECT_TRUE(test::SavePng(test::CaptureScreen(), shots / "update_by_package_manager.png"));
  }
  {
    test::Program program(folder.path(), logs / "second.log", {}, &cleo);
    ASSERT_TRUE(test::LogHas(logs / "second.log", before, 90000)) << test::ReadFile(logs / "second.log");
    EXPECT_EQ(test::ReadFile(logs / "second.log").find(told), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(folder / "updater.args"));
}

// The index page of the close runs: it logs in once the connection is ready,
// presses the only button of any message it is shown and, when asked for the
// ordinary close, closes once logged in.
std::string ClosingPage(bool closeWhenLoggedIn) {
  return std::string(R"(<!DOCTYPE html><html><head><meta charset="utf-8"><script>
window.ApplicationUI = {
  Initialize: function () { Application.StartLogin('alice', 'secret'); },
  UpdateLogin: function (r) { if (r.Code === 1 && )") +
         (closeWhenLoggedIn ? "true" : "false") + R"() Application.Close(); },
  ShowMessage: function (m) { eval(m.Buttons[0].OnClick); },
  ShowTelnet: function () {}, UpdateVip: function () {}, UpdateMail: function () {}
};
</script></head><body>close</body></html>)";
}

TEST(ServiceCommands, ForcedOfflineEndsTheProgramWithoutLogOutAndAnOrdinaryCloseLogsOut) {
  for (const bool forced : {true, false}) {
    SCOPED_TRACE(forced ? "forced offline" : "ordinary close");
    test::ProtocolService service;
    test::TempDir folder, logs;
    InstallFor(folder.path(), service);
    test::WriteKxPage(folder / "ui" / "Index.kx", ClosingPage(!forced));
    // A status report every second once logged in; the service answers them with
    // "logged in elsewhere" in the forced run.
    service.Answer("GET_APPCONFIG", R"({"AppKey":"k","AppFrequency":{"Interval":1000}})");
    if (forced) service.Fail("NOTIFY_MYSTATUS", "offline");

    test::Program program(folder.path(), logs / "korvela.log");
    EXPECT_EQ(program.WaitExit(90000), std::optional<int>(0)) << test::ReadFile(logs / "korvela.log");
    EXPECT_EQ(service.RequestsOf("DO_LOGIN").size(), 1u);
    size_t logOuts = 0;
    for (const auto& r : service.RequestsOf("NOTIFY_MYSTATUS"))
      if (nlohmann::json::parse(r["Params"].get<std::string>())["IsOnline"] == 0) ++logOuts;
    EXPECT_EQ(logOuts, forced ? 0u : 1u);
    if (forced) {
      EXPECT_GE(service.RequestsOf("NOTIFY_MYSTATUS").size(), 1u);
    }
  }
}

}  // namespace
}  // namespace korvela
