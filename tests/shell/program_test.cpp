// The korvela program itself, started from copies of the program folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "platform/main_thread.h"
#include "platform/seqpacket.h"
#include "player/media_record.h"
#include "state/app_setting.h"
#include "support/program_process.h"
#include "support/temp_dir.h"
#include "support/web_harness.h"
#include "x_screen.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::CopyProgram;
using test::HostProcess;
using test::LogHas;
using test::MediaHostsOf;
using test::Program;

[[maybe_unused]] auto* const kDisplay = testing::AddGlobalTestEnvironment(new test::WebTestEnvironment);

TEST(Program, ASecondStartPresentsTheFirstAndEnds) {
  test::TempDir one, two, logs;
  CopyProgram(one.path());
  Program first(one.path(), logs / "first.log");
  // The first program must have its page loaded before the second starts, or there would be no
  // finished window to present.
  ASSERT_TRUE(LogHas(logs / "first.log", "TMainForm.LoadEnd: local://", 90000)) << test::ReadFile(logs / "first.log");

  const auto start = Clock::now();
  Program second(one.path(), logs / "second.log");
  EXPECT_EQ(second.WaitExit(30000), std::optional<int>(0));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_TRUE(LogHas(logs / "first.log", "TMainForm.Present", 10000));
  // The second start must end without ever loading a page. The time it took is recorded as a
  // property, not judged.
  EXPECT_EQ(test::ReadFile(logs / "second.log").find("TMainForm.LoadEnd"), std::string::npos);
  RecordProperty("SecondStartMs", std::to_string(took));

  // Another installation is another program: it runs beside the first.
  CopyProgram(two.path());
  Program other(two.path(), logs / "other.log");
  EXPECT_TRUE(LogHas(logs / "other.log", "TMainForm.LoadEnd: local://", 90000)) << test::ReadFile(logs / "other.log");
  // A wait of zero only asks: no value means that the first program is still running beside the
  // other installation.
  EXPECT_FALSE(first.WaitExit(0).has_value());
}

TEST(Program, APendingUpdateStartsTheUpdaterAndShowsNoWindow) {
  test::TempDir folder, logs;
  CopyProgram(folder.path());
  // Stands in the updater's place and writes the arguments it gets to updater.args, one per line.
  test::WriteArgumentRecorder(folder / "updater", "updater.args");
  test::WriteFile(folder / "update.xml", "<update/>");
  // State=2 is what makes the start hand over to the updater; the second half differs only in
  // State=1 and must open the window.
  test::WriteFile(folder / "update.ini", "[Update]\nState=2\nInfoFile=update.xml\n");

  Program program(folder.path(), logs / "korvela.log");
  EXPECT_EQ(program.WaitExit(60000), std::optional<int>(0));
  // The updater is a separate process and may write its file after the program has ended, hence
  // the polling.
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(folder / "updater.args"); }, 10000));
  EXPECT_EQ(test::ReadFile(folder / "updater.args"), (folder / "korvela").string() + "\n/w\n");
  EXPECT_EQ(test::ReadFile(logs / "korvela.log").find("TMainForm"), std::string::npos);

  // With the update not yet downloaded the program starts as usual.
  test::WriteFile(folder / "update.ini", "[Update]\nState=1\nInfoFile=update.xml\n");
  // The old record is removed, so that finding the file again could only mean a second updater
  // run.
  fs::remove(folder / "updater.args");
  Program normal(folder.path(), logs / "normal.log");
  EXPECT_TRUE(LogHas(logs / "normal.log", "TMainForm.LoadEnd: local://", 90000));
  EXPECT_FALSE(fs::exists(folder / "updater.args"));
}

TEST(Program, KeepsTheMediaHostDrawingIntoTheWindowOverThePageVideo) {
  test::TempDir folder, logs;
  CopyProgram(folder.path());
  test::WriteKxPage(folder / "ui" / "Index.kx", R"(<!DOCTYPE html><html><body style="margin:0">
<embed type="application/x-ppapi-debug" style="position:absolute;left:40px;top:60px;width:400px;height:300px">
</body></html>)");
  Program program(folder.path(), logs / "korvela.log");
  ASSERT_TRUE(LogHas(logs / "korvela.log", "TMainForm.LoadEnd: local://", 90000))
      << test::ReadFile(logs / "korvela.log");

  std::vector<HostProcess> hosts;
  // The list is assigned inside the condition, so `hosts` holds the very reading that satisfied
  // it: exactly one host under this program.
  ASSERT_TRUE(PumpUntil([&] { return (hosts = MediaHostsOf(program.pid())).size() == 1; }, 30000));
  const HostProcess first = hosts[0];
  ASSERT_FALSE(first.windowId.empty()) << "the host got no window to draw into";
  // The window it was given stands over the page's element (the main window covers the screen from 0,0).
  const uint64_t window = std::stoull(first.windowId);
  // The page sets its body margin to 0, so the element's own left 40, top 60, width 400 and height
  // 300 are also its place on the screen.
  const test::XPlace over{true, 40, 60, 400, 300};
  EXPECT_TRUE(PumpUntil([&] { return test::PlaceOfXWindow(window) == over; }, 30000))
      << test::Describe(test::PlaceOfXWindow(window));
  // Connects and hangs up at once, so the probe leaves no open connection to the host.
  auto listening = [] {
    const int fd = ConnectSeqpacket(MediaHostEndpoint());
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  };
  EXPECT_TRUE(PumpUntil(listening, 30000)) << "the host does not listen";

  // A host that dies is started again, with the same window, within a few seconds.
  ASSERT_EQ(::kill(first.pid, SIGKILL), 0);
  const auto killed = Clock::now();
  HostProcess second;
  ASSERT_TRUE(PumpUntil(
      [&] {
        for (const HostProcess& h : MediaHostsOf(program.pid())) {
          // The killed host may still be listed for a moment, so only a different pid counts as
          // the new one.
          if (h.pid != first.pid) second = h;
        }
        return second.pid > 0;
      },
      10000))
      << test::ReadFile(logs / "korvela.log");
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed).count();
  // The wait allows 10 s so that a slow restart is measured and reported here, rather than ending
  // as a mere timeout.
  EXPECT_LT(took, 5000);
  EXPECT_EQ(second.windowId, first.windowId);
  EXPECT_TRUE(PumpUntil(listening, 30000)) << "the new host does not listen";
  EXPECT_TRUE(LogHas(logs / "korvela.log", "Error.MediaHost: the host ended (signal 9)", 1000));
  RecordProperty("RestartMs", std::to_string(took));
}

TEST(Program, AnswersItsPageGoesOnAfterAFailingCallAndQuitsWhenAsked) {
  test::TempDir folder, logs;
  CopyProgram(folder.path());
  // The page asks on load, leaves the answers in the settings (where the test
  // reads them) and quits the program.
  test::WriteKxPage(folder / "ui" / "Index.kx", R"(<!DOCTYPE html><html><head><meta charset="utf-8"><script>
window.addEventListener('load', () => {
  const start = Date.now();
  const failing = Application.GetSettings('[1]');
  const failingMs = Date.now() - start;
  const answers = {failing, failingMs,
    settings: Application.GetSettings('{"VolumeMax":0}'),
    orders: PlayOrders.GetData(20, 1),
    downOrders: DownOrders.GetData(20, 1),
    state: Application.GetState('NONE'),
    volume: Player.VolumeAdd()};
  Application.SetSettings(JSON.stringify({PageAnswers: JSON.stringify(answers)}));
  Application.Quit();
});
</script></head><body>answers</body></html>)");
  const fs::path log = logs / "korvela.log";
  Program program(folder.path(), log);
  // The page quits the program itself, so an exit code of 0 means its script ran to the end. Only
  // then are the settings read, when the program can no longer be writing them.
  EXPECT_EQ(program.WaitExit(90000), std::optional<int>(0)) << test::ReadFile(log);

  // The program's settings, named after it.
  const nlohmann::json answers = nlohmann::json::parse(TLumAppSetting("korvela").GetAsString("PageAnswers", "{}"));
  const std::string empty = R"({"List":[],"Page":{"PageSize":20,"PageCount":0,"PageNo":1}})";
  // The default "?" tells a missing answer from the empty one expected: [1] is valid JSON but not
  // an object, so the call fails, yet the script goes on.
  EXPECT_EQ(answers.value("failing", "?"), "");
  EXPECT_LT(answers.value("failingMs", 99999), 1000);  // not the page's own wait of 2 s
  // The page sent 0 and got 100, so the value comes from the program and not from the request.
  EXPECT_EQ(answers.value("settings", ""), R"({"VolumeMax":100})");
  EXPECT_EQ(answers.value("orders", ""), empty);
  EXPECT_EQ(answers.value("downOrders", ""), empty);
  EXPECT_EQ(answers.value("state", 0), -1);
  EXPECT_EQ(answers.value("volume", 0), 1);
  const std::string text = test::ReadFile(log);
  EXPECT_NE(text.find("Error.TExtensionJsApplication.GetSettings: not a JSON object"), std::string::npos) << text;
  // The settings are found by program name, not by the temporary folder, so they would outlast the
  // test and leave old answers for the next run.
  std::filesystem::remove(TLumAppSetting::SettingsFile("korvela"));
}

}  // namespace
}  // namespace korvela
