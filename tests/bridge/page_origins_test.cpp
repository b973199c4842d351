// Which documents may call into the program, by address.
#include "bridge/page_origins.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;

// Checks how an address is reduced to an origin and how Allows uses that to decide which documents
// may call the program. Web pages are matched by origin against the service addresses, local pages
// by whether their resolved path lies inside the program folder. The same table of cases is run on
// the original object and on one rebuilt from its variant, so both sides must decide alike.
TEST(PageOrigins, OriginsAreSchemeHostAndPortOnly) {
  // Host case, user names and a scheme's default port do not count: port 443 is dropped for https
  // while 8443 stays. Addresses without a host give an empty origin.
  const struct {
    const char* uri;
    const char* origin;
  } cases[] = {
      {"http://127.0.0.1:8610/telnet?x=1", "http://127.0.0.1:8610"},
      {"HTTP://Songs.Example.COM/page.html", "http://songs.example.com"},
      {"http://songs.example.com:80/a", "http://songs.example.com"},
      {"https://songs.example.com:443/a", "https://songs.example.com"},
      {"https://songs.example.com:8443/a", "https://songs.example.com:8443"},
      {"http://user:pw@songs.example.com/a", "http://songs.example.com"},
      {"about:blank", ""},
      {"data:text/html,hi", ""},
      {"not an address", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TPageOrigins::OriginOf(c.uri), c.origin) << c.uri;
}

TEST(PageOrigins, OnlyTheProgramsPagesAndTheServicesOriginsAreAllowed) {
  test::TempDir root;
  const fs::path program = root.path() / "korvela";
  fs::create_directories(program / "ui");
  fs::create_directories(root.path() / "elsewhere");
  std::ofstream(program / "ui" / "Index.html") << "x";
  fs::create_symlink(root.path() / "elsewhere", program / "ui" / "link");
  TPageOrigins origins(program);
  // Only the origin of a service address matters, so /ads/frame.html passes although /telnet was
  // given. The empty and junk entries must not make addresses with an empty origin pass.
  origins.SetServiceAddresses({"http://127.0.0.1:8610/telnet", "https://pages.example.com/app/index.html", "", "junk"});

  const std::string programUri = "file://" + program.string();
  // Several allowed files do not exist, so the rule must work on paths alone.
  const struct {
    std::string uri;
    bool allowed;
  } cases[] = {
      {"local://" + program.string() + "/ui/Index.kx", true},
      {programUri + "/ui/Index.html", true},
      {programUri + "/ui/sub/page.html", true},
      {programUri + "/../elsewhere/page.html", false},
      {programUri + "/ui/link/page.html", false},  // a link leading out of the folder
      {programUri + "x/ui/Index.html", false},     // a folder whose name only starts the same
      {"file:///etc/passwd", false},
      {"http://127.0.0.1:8610/ads/frame.html", true},
      {"http://127.0.0.1:8611/frame.html", false},
      {"http://localhost:8610/frame.html", false},
      {"https://pages.example.com/other.html", true},
      {"https://pages.example.com:443/other.html", true},
      {"http://pages.example.com/other.html", false},
      {"https://ads.example.com/banner.html", false},
      {"about:blank", false},
      {"data:text/html,<script>Player.TurnPlay()</script>", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(origins.Allows(c.uri), c.allowed) << c.uri;

  // The web process gets the same rule.
  GVariant* sent = g_variant_ref_sink(origins.ToVariant());
  const TPageOrigins received = TPageOrigins::FromVariant(sent);
  // The received object is used after this, so it may not depend on the caller's reference.
  g_variant_unref(sent);
  for (const auto& c : cases) EXPECT_EQ(received.Allows(c.uri), c.allowed) << "received: " << c.uri;

  // New service addresses replace the old ones.
  origins.SetServiceAddresses({"http://127.0.0.1:8611/"});
  EXPECT_TRUE(origins.Allows("http://127.0.0.1:8611/frame.html"));
  EXPECT_FALSE(origins.Allows("http://127.0.0.1:8610/frame.html"));
}

}  // namespace
}  // namespace korvela
