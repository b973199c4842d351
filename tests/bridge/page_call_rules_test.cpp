// Who may make which page call: one case per row of the rule and kind of origin.
#include "bridge/page_call_rules.h"

#include <gtest/gtest.h>

#include "bridge/page_origins.h"

namespace korvela {
namespace {

using K = TOriginKind;

TEST(PageCallRules, EachOriginKindMayMakeOnlyItsCalls) {
  const struct {
    const char* label;
    // Object name, a dot and the method, the same key under which the handlers are added to the
    // call table.
    std::string message;
    PageArgs args;
    // Expected answers for Program, Service and Other, in the order in which the loop checks them.
    bool program, service, other;
  } cases[] = {
      {"script in the main page", "TExtensionJsWindow.ExcuteJsAtMaster", {std::string("alert(1)")}, true, false, false},
      {"script in the second-screen page",
       "TExtensionJsWindow.ExcuteJsAtSlave",
       {std::string("alert(1)")},
       true,
       false,
       false},
      {"https link", "TExtensionJsWindow.DoHyperlink", {std::string("https://songs.example.com/a")}, true, true, false},
      {"http link", "TExtensionJsWindow.DoHyperlink", {std::string("HTTP://songs.example.com/a")}, true, true, false},
      {"file link", "TExtensionJsWindow.DoHyperlink", {std::string("file:///home/user/.bashrc")}, true, false, false},
      {"desktop-entry link", "TExtensionJsWindow.DoHyperlink", {std::string("apt:evil")}, true, false, false},
      {"link without scheme", "TExtensionJsWindow.DoHyperlink", {std::string("/usr/bin/xterm")}, true, false, false},
      {"page settings",
       "TExtensionJsApplication.SetSettings",
       {std::string(R"({"Scene":2,"VolumeMax":80})")},
       true,
       true,
       false},
      {"guest switch",
       "TExtensionJsApplication.SetSettings",
       {std::string(R"({"Scene":2,"GuestRequests":true})")},
       true,
       false,
       false},
      {"guest port, other case",
       "TExtensionJsApplication.SetSettings",
       {std::string(R"({"guestport":80})")},
       true,
       false,
       false},
      {"cache folder",
       "TExtensionJsApplication.SetSettings",
       {std::string(R"({"CacheDir":"/tmp/x"})")},
       true,
       false,
       false},
      {"settings that are no object", "TExtensionJsApplication.SetSettings", {std::string("[1]")}, true, false, false},
      {"the recordings' list", "TExtensionJsPlayer.GetRecordings", {}, true, false, false},
      {"a recording deleted", "TExtensionJsPlayer.DeleteRecording", {std::string("a.ogg")}, true, false, false},
      {"a recording played", "TExtensionJsPlayer.PlayRecording", {std::string("a.ogg")}, true, false, false},
      {"a recording shown", "TExtensionJsPlayer.RevealRecording", {std::string("a.ogg")}, true, false, false},
      {"a recording closed", "TExtensionJsPlayer.CloseRecording", {}, true, false, false},
      {"any other call", "TExtensionJsPlayer.TurnPlay", {}, true, true, false},
      {"a window call beside them", "TExtensionJsWindow.ChangeSize", {1}, true, true, false},
  };
  // EXPECT instead of ASSERT lets the remaining rows run after a wrong one; the label tells which
  // row it was.
  for (const auto& c : cases) {
    EXPECT_EQ(MayCall(K::Program, c.message, c.args), c.program) << c.label;
    EXPECT_EQ(MayCall(K::Service, c.message, c.args), c.service) << c.label;
    EXPECT_EQ(MayCall(K::Other, c.message, c.args), c.other) << c.label;
  }
}

TEST(PageCallRules, TheKindComesFromTheDocumentsAddress) {
  TPageOrigins origins("/opt/korvela");
  origins.SetServiceAddresses({"http://127.0.0.1:8610/telnet"});
  EXPECT_EQ(origins.KindOf("local:///opt/korvela/ui/Index.kx"), K::Program);
  EXPECT_EQ(origins.KindOf("http://127.0.0.1:8610/app/page.html"), K::Service);
  EXPECT_EQ(origins.KindOf("http://127.0.0.1:8611/app/page.html"), K::Other);
  EXPECT_EQ(origins.KindOf("about:blank"), K::Other);
}

}  // namespace
}  // namespace korvela
