// The rules a build with an update key applies before it trusts a description:
// which addresses it asks at all, and the forms its key may be written in.
#include <glib.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "update/update_http.h"
#include "update/update_signature.h"
#include "update/updater_fixture.h"

namespace korvela {
namespace {

// Read as libcurl reads them, so that no address can show this computer to the
// check and another computer to the request.
TEST(UpdateAddressTest, PlainHttpOnlyFromThisComputerUnderAKey) {
  constexpr const char* kBeyond = "plain http beyond this computer is refused";
  struct Case {
    const char* url;
    const char* why;
  } cases[] = {
      {"https://updates.example.com/pkg/update.xml", ""},
      {"HTTPS://updates.example.com/pkg/update.xml", ""},
      {"http://127.0.0.1:8610/pkg/update.xml", ""},
      {"http://127.8.9.10/pkg/update.xml", ""},
      {"http://[::1]:8610/pkg/update.xml", ""},
      {"http://localhost/pkg/update.xml", ""},
      {"http://LocalHost:8610/pkg/update.xml", ""},
      {"http://192.0.2.2/pkg/update.xml", kBeyond},
      {"http://updates.example.com/pkg/update.xml", kBeyond},
      {"http://0.0.0.0:8610/pkg/update.xml", kBeyond},
      {"http://[fd00::2]/pkg/update.xml", kBeyond},
      {"http://127.0.0.1.example.com/pkg/update.xml", kBeyond},
      {"http://localhost.example.com/pkg/update.xml", kBeyond},
      {"http://127.0.0.1@example.com/pkg/update.xml", kBeyond},
      {"http://example.com#@127.0.0.1/pkg/update.xml", kBeyond},
      {"http://example.com?@127.0.0.1/pkg/update.xml", kBeyond},
      {"ftp://127.0.0.1/pkg/update.xml", "neither https nor http"},
      {"127.0.0.1/pkg/update.xml", "not an address"},
      {"", "not an address"},
  };
  const THttpSettings keyed{std::chrono::seconds(1), "", true};
  const THttpSettings developer{std::chrono::seconds(1), "", false};
  for (const Case& c : cases) {
    EXPECT_EQ(WhyRefusedAddress(c.url, keyed), c.why) << c.url;
    EXPECT_EQ(WhyRefusedAddress(c.url, developer), "") << c.url;
  }
}

TEST(UpdateKeyTest, HexOrBase64Only) {
  const std::string hex = test::ReadFile(test::TestUpdateKey().string() + ".pub").substr(0, 64);
  const std::optional<TUpdateKey> key = ParseUpdateKey(hex);
  ASSERT_TRUE(key);
  gchar* encoded = g_base64_encode(key->data(), key->size());
  const std::string base64 = encoded;
  g_free(encoded);
  ASSERT_EQ(base64.size(), 44u);
  std::string upper = hex;
  for (char& c : upper) c = g_ascii_toupper(c);
  EXPECT_EQ(ParseUpdateKey(upper), key);
  EXPECT_EQ(ParseUpdateKey(base64), key);
  const std::string refused[] = {
      "",
      hex.substr(0, 63),
      hex + "\n",
      hex.substr(0, 62) + "zz",
      base64.substr(0, 43),
      base64.substr(0, 40) + "!!!=",
      hex.substr(0, 32),
  };
  for (const std::string& text : refused) EXPECT_FALSE(ParseUpdateKey(text)) << '"' << text << '"';
}

}  // namespace
}  // namespace korvela
