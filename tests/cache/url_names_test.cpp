#include "cache/url_names.h"

#include <gtest/gtest.h>

namespace korvela {
namespace {

TEST(UrlNames, FileCacheAndDomainNames) {
  struct Case {
    const char* url;
    const char* fileName;
    const char* cacheName;
    const char* domain;
  };
  const Case cases[] = {
      {"http://h:8080/songs/a.b.mp4", "a.b.mp4", "a.kxd", "h"},
      {"http://h/songs/track", "track", "track.kxd", "h"},
      {"http://cdn.example.org/x/y.mp4?sig=1", "y.mp4?sig=1", "y.kxd", "cdn.example.org"},
      {"song.mp4", "song.mp4", "song.kxd", "song.mp4"},
      {"http://h:81/dir/", "", ".kxd", "h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(FileNameFromUrl(c.url), c.fileName);
    EXPECT_EQ(CacheFileNameFromUrl(c.url), c.cacheName);
    EXPECT_EQ(DomainFromUrl(c.url), c.domain);
  }
}

}  // namespace
}  // namespace korvela
