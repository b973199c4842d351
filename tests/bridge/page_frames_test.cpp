// Frames inside the program's page: the service's pages get the page objects and
// are heard; any other site gets none, and a call claiming to come from it is dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/page_args.h"
#include "platform/main_thread.h"
#include "support/loopback_site.h"
#include "support/temp_dir.h"
#include "support/web_harness.h"

namespace korvela {
namespace {

using test::RunJs;

[[maybe_unused]] auto* const kDisplay = testing::AddGlobalTestEnvironment(new test::WebTestEnvironment);

constexpr const char* kIndex = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><script>
window.reports = {};
window.addEventListener('message', function (e) { window.reports[e.data.name] = e.data.player; });
function addFrame(name, src) {
  const f = document.createElement('iframe');
  f.name = name;
  f.src = src;
  document.body.appendChild(f);
}
</script></head><body></body></html>)";

// A page that tells its parent whether it sees the page objects and, when it does, mutes.
constexpr const char* kFrame = R"(<!DOCTYPE html><html><body><script>
const player = typeof Player;
if (player === 'object') Player.TurnMute();
parent.postMessage({name: window.name, player: player}, '*');
</script></body></html>)";

TEST(PageFrames, OnlyTheServicesFramesGetThePageObjects) {
  test::TempDir folder;
  test::WriteKxPage(folder.path() / "ui" / "Index.kx", kIndex);
  test::WebHarness harness(folder.path());
  test::LoopbackSite service(kFrame), foreign(kFrame);
  harness.browser().SetServiceAddresses({service.Url() + "telnet"});
  auto main = harness.OpenMainForm();
  std::vector<std::string> mutes;
  main->PageCalls().Add("TExtensionJsPlayer.TurnMute", [&](const PageArgs&, TPageReply&) { mutes.push_back("mute"); });

  RunJs(main->View(), "addFrame('service', '" + service.Url() + "ads/page.html'); addFrame('foreign', '" +
                          foreign.Url() + "page.html');");
  ASSERT_TRUE(
      PumpUntil([&] { return RunJs(main->View(), "return Object.keys(window.reports).length;") == "2"; }, 60000));
  EXPECT_EQ(RunJs(main->View(), "return window.reports.service;"), "\"object\"");
  EXPECT_EQ(RunJs(main->View(), "return window.reports.foreign;"), "\"undefined\"");
  EXPECT_TRUE(PumpUntil([&] { return mutes.size() == 1; }, 10000));

  // A render process that sends a call anyway, claiming the foreign frame as its
  // document, is not heard; the same message from the program's page is.
  auto forge = [&](const std::string& documentUri) {
    GVariant* parameters = g_variant_new("(s)", documentUri.c_str());
    WebKitUserMessage* message = webkit_user_message_new("TExtensionJsPlayer.TurnMute", parameters);
    g_object_ref_sink(message);
    gboolean handled = FALSE;
    g_signal_emit_by_name(main->View(), "user-message-received", message, &handled);
    g_object_unref(message);
    return handled;
  };
  EXPECT_TRUE(forge(foreign.Url() + "page.html"));
  EXPECT_EQ(mutes.size(), 1u);
  // Nor is one claiming a service page this view never loaded, nor a program page
  // other than the one it shows.
  test::LoopbackSite unseen(kFrame);
  harness.browser().SetServiceAddresses({service.Url() + "telnet", unseen.Url()});
  forge(unseen.Url() + "page.html");
  forge("local://" + (folder.path() / "ui" / "Other.kx").string());
  EXPECT_EQ(mutes.size(), 1u);
  harness.browser().SetServiceAddresses({service.Url() + "telnet"});
  forge(webkit_web_view_get_uri(main->View()));
  EXPECT_EQ(mutes.size(), 2u);

  // The service's addresses change while the page runs: the running web process follows.
  harness.browser().SetServiceAddresses({foreign.Url()});
  RunJs(main->View(), "window.reports = {}; addFrame('service', '" + service.Url() +
                          "again.html'); addFrame('foreign', '" + foreign.Url() + "again.html');");
  ASSERT_TRUE(
      PumpUntil([&] { return RunJs(main->View(), "return Object.keys(window.reports).length;") == "2"; }, 60000));
  EXPECT_EQ(RunJs(main->View(), "return window.reports.service;"), "\"undefined\"");
  EXPECT_EQ(RunJs(main->View(), "return window.reports.foreign;"), "\"object\"");
  EXPECT_TRUE(PumpUntil([&] { return mutes.size() == 3; }, 10000));
}

// Every call the rules decide on, made by whichever page runs it; the last one
// waits for its answer, so all before it have been heard when it returns.
constexpr const char* kCalls = R"(
  for (const call of [
    () => Window.ExcuteJsAtMaster('window.ranInMaster = (window.ranInMaster || 0) + 1'),
    () => Window.ExcuteJsAtSlave('1'),
    () => Window.DoHyperlink('file:///etc/passwd'),
    () => Window.DoHyperlink('x-terminal:run'),
    () => Window.DoHyperlink('https://songs.invalid/a'),
    () => Application.SetSettings('{"Scene":2,"GuestRequests":true}'),
    () => Application.SetSettings('{"CacheDir":"/tmp"}'),
    () => Application.SetSettings('{"Scene":2}'),
    () => Player.TurnMute(),
    () => Player.GetRecordings(),
    () => Player.DeleteRecording('2027-01-05 20.14.03 – a.ogg'),
    () => Player.PlayRecording('2027-01-05 20.14.03 – a.ogg'),
    () => Player.RevealRecording('2027-01-05 20.14.03 – a.ogg'),
    () => Player.CloseRecording(),
  ]) { try { call(); } catch (e) {} }
)";

TEST(PageFrames, AServicePageMakesOnlyTheCallsThatStayInItsPage) {
  test::TempDir folder;
  test::WriteKxPage(folder.path() / "ui" / "Index.kx", kIndex);
  test::WebHarness harness(folder.path());
  test::LoopbackSite service(std::string("<!DOCTYPE html><html><body><script>") + kCalls +
                             "parent.postMessage({name: window.name, player: 'done'}, '*');</script></body></html>");
  harness.browser().SetServiceAddresses({service.Url()});
  auto main = harness.OpenMainForm();
  std::vector<std::string> heard;
  for (const char* name :
       {"TExtensionJsWindow.ExcuteJsAtSlave", "TExtensionJsWindow.DoHyperlink", "TExtensionJsApplication.SetSettings",
        "TExtensionJsPlayer.TurnMute",
        // The user's own files: none of them for a service page.
        "TExtensionJsPlayer.GetRecordings", "TExtensionJsPlayer.DeleteRecording", "TExtensionJsPlayer.PlayRecording",
        "TExtensionJsPlayer.RevealRecording", "TExtensionJsPlayer.CloseRecording"})
    main->PageCalls().Add(name, [&heard, name](const PageArgs& args, TPageReply&) {
      heard.push_back(std::string(name) + " " + ArgAsString(args, 0));
    });

  RunJs(main->View(), "addFrame('service', '" + service.Url() + "app/page.html');");
  ASSERT_TRUE(PumpUntil([&] { return RunJs(main->View(), "return window.reports.service;") == "\"done\""; }, 60000));
  EXPECT_EQ(heard, (std::vector<std::string>{"TExtensionJsWindow.DoHyperlink https://songs.invalid/a",
                                             "TExtensionJsApplication.SetSettings {\"Scene\":2}",
                                             "TExtensionJsPlayer.TurnMute "}));
  EXPECT_EQ(RunJs(main->View(), "return window.ranInMaster === undefined;"), "true");

  // The program's own page makes every one of them.
  heard.clear();
  RunJs(main->View(), kCalls);
  EXPECT_EQ(heard.size(), 13u);
  EXPECT_TRUE(PumpUntil([&] { return RunJs(main->View(), "return window.ranInMaster;") == "1"; }, 10000));
  // And it reads no file outside its own pages.
  EXPECT_EQ(RunJs(main->View(), R"(
    try { await fetch('file:///etc/passwd'); return 'read'; } catch (e) { return 'refused'; })"),
            "\"refused\"");
}

}  // namespace
}  // namespace korvela
