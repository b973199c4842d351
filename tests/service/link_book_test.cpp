/*
 * Covers two small sources of stored values: the link book, a shared library read at run time with
 * a configuration file beside it, and the cookie store, a file keyed by address and name. Both are
 * exercised on real files in temporary folders, and the cookie store is opened a second time to
 * show that its values last.
 */
#include "service/link_book.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/cookie_store.h"
#include "support/temp_dir.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;

TEST(LinkBook, ValuesComeFromTheConfigurationBesideTheLibrary) {
  test::TempDir folder;
  // The copy has no configuration beside it yet, so the first questions get the built-in defaults.
  fs::copy_file(KORVELA_LINKBOOK_PATH, folder / kLinkBookFileName);
  TLinkBookLibrary defaults(folder / kLinkBookFileName);
  EXPECT_EQ(defaults.GetProtocolVersion(), "1.0");
  EXPECT_EQ(defaults.GetRepeatCount(), 2);
  EXPECT_EQ(defaults.GetDetectUrlDefault(), "http://127.0.0.1:8610/detect");

  // The library is loaded afresh for each question, so a changed file is seen.
  test::WriteFile(folder / "linkbook.conf",
                  "# endpoints of the test\nProtocolVersion = 3.2-测试\nProtocolUrls=http://a/t;http://b/t\n"
                  "CookieDomain=http://a/\nRepeatCount=3\nDetectUrl=http://d/detect\n");
  TLinkBookLibrary configured(folder / kLinkBookFileName);
  EXPECT_EQ(configured.GetProtocolVersion(), "3.2-测试");
  EXPECT_EQ(configured.GetProtocolUrls(), "http://a/t;http://b/t");
  EXPECT_EQ(configured.GetCookieDomain(), "http://a/");
  EXPECT_EQ(configured.GetRepeatCount(), 3);
  EXPECT_EQ(configured.GetDetectUrlDefault(), "http://d/detect");
}

TEST(LinkBook, MissingLibraryOrExportGivesEmptyValues) {
  TLinkBookLibrary missing("/nonexistent/liblinkbook.so");
  EXPECT_EQ(missing.GetProtocolVersion(), "");
  EXPECT_EQ(missing.GetProtocolUrls(), "");
  EXPECT_EQ(missing.GetRepeatCount(), 0);
  // A library without the exports (any other shared library).
  TLinkBookLibrary other("libcurl.so.4");
  EXPECT_EQ(other.GetCookieDomain(), "");
  EXPECT_EQ(other.GetRepeatCount(), 0);
}

TEST(CookieStore, KeyedByUrlAndNamePrivateAndLasting) {
  test::TempDir folder;
  const fs::path file = folder / "sub" / "cookies";
  {
    // The folder "sub" does not exist yet; the store has to create it before it can save.
    TCookieStore store(file);
    EXPECT_FALSE(store.Get("http://a/", "PHPSESSID"));
    // Only the part before the first semicolon is kept, as the values read back below show.
    EXPECT_TRUE(store.Set("http://a/", "PHPSESSID", "one;Expires=Sun, 01-12-2093 00:00:00 GMT"));
    EXPECT_TRUE(store.Set("http://b/", "PHPSESSID", "two"));
    EXPECT_TRUE(store.Set("http://a/", "PHPSESSID", "three"));
    EXPECT_FALSE(store.Set("http://a/", "bad", "line\nbreak"));
  }
  TCookieStore again(file);
  EXPECT_EQ(again.Get("http://a/", "PHPSESSID"), "PHPSESSID=three");
  EXPECT_EQ(again.Get("http://b/", "PHPSESSID"), "PHPSESSID=two");
  EXPECT_FALSE(again.Get("http://a/", "other"));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Only the owner may read or write the file, since a session cookie gives access to the session.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(file.string() + ".new"));
}

}  // namespace
}  // namespace korvela
