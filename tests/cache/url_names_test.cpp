#include "cache/url_names.h"

#include <gtest/gtest.h>

#include <string>

namespace korvela {
namespace {

TEST(UrlNames, FileCacheAndDomainNames) {
  struct Case {
    const char* url;
    const char* fileName;
    const char* cacheName;  // digits: SHA-256 of the address without query, as sha256sum gives it
    const char* legacyName;
    const char* domain;
  };
  const Case cases[] = {
      {"http://h:8080/songs/a.b.mp4", "a.b.mp4", "a-7bc7e1efd4d5f6d7.kxd", "a.kxd", "h"},
      {"http://h/songs/track", "track", "track-df39d0118c55e5ba.kxd", "track.kxd", "h"},
      {"http://cdn.example.org/x/y.mp4?sig=1", "y.mp4?sig=1", "y-3aec6b454d551c8d.kxd", "y.kxd", "cdn.example.org"},
      {"song.mp4", "song.mp4", "song-b0b512c6936d6a28.kxd", "song.kxd", "song.mp4"},
      {"http://h:81/dir/", "", "d7fa3a4569f36b90.kxd", ".kxd", "h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(FileNameFromUrl(c.url), c.fileName);
    EXPECT_EQ(CacheFileNameFromUrl(c.url), c.cacheName);
    EXPECT_EQ(LegacyCacheFileNameFromUrl(c.url), c.legacyName);
    EXPECT_EQ(DomainFromUrl(c.url), c.domain);
  }
}

TEST(UrlNames, CacheNameTellsFoldersApartButNotQueriesOrFragments) {
  const std::string a = CacheFileNameFromUrl("http://h/a/video.mp4");
  EXPECT_NE(a, CacheFileNameFromUrl("http://h/b/video.mp4"));
  EXPECT_NE(a, CacheFileNameFromUrl("http://other/a/video.mp4"));
  EXPECT_EQ(a.substr(0, 6), "video-");
  // A signed address names the same file whatever its signature says.
  EXPECT_EQ(a, CacheFileNameFromUrl("http://h/a/video.mp4?expires=1700000000&sig=ab/cd.ef"));
  EXPECT_EQ(a, CacheFileNameFromUrl("http://h/a/video.mp4#t=30"));

  // Characters a file name or the index's key would not carry become "_"; the stem is cut at 64 bytes.
  EXPECT_EQ(CacheFileNameFromUrl("http://h/a/b=c[1] \xE6\x9C\x88.x.mp4").substr(0, 11), "b_c_1_____-");
  const std::string longName = CacheFileNameFromUrl("http://h/" + std::string(300, 'n') + ".mp4");
  EXPECT_EQ(longName, std::string(64, 'n') + "-" + longName.substr(65, 16) + ".kxd");
}

}  // namespace
}  // namespace korvela
