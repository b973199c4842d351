#include <gtest/gtest.h>

#include <filesystem>

#include "cache/cache_index.h"
#include "cache/url_names.h"
#include "platform/main_thread.h"
#include "queue/play_objects.h"
#include "support/ref_service.h"
#include "support/temp_dir.h"

namespace korvela {
namespace {

// Nothing listens on port 9 of the loopback: a download that tried would fail.
constexpr const char* kUrl = "http://127.0.0.1:9/media/8001.song.mp4";

TEST(PlayFileCache, CachedCopyInALaterFolderIsFoundAndCompletesWithoutTheNetwork) {
  test::TempDir a, b, c;
  const std::string name = CacheFileNameFromUrl(kUrl);
  test::WriteFile(b / name, "12345");
  test::WriteFile(b / "cache.dat", "[FileSize]\n" + name + "=5\n");
  TKxPlayOrder order;
  order.SongFile().SetFileUrl(kUrl);
  std::vector<std::string> events;
  order.SetOnCacheStart([&](TDownTask*) { events.push_back("start"); });
  order.SetOnCacheSegmentCompleted([&](int32_t, int64_t work, int64_t size) {
    events.push_back("segment " + std::to_string(work) + "/" + std::to_string(size));
  });
  order.SetOnCacheError([&](const std::string&, int32_t, const std::string&) { events.push_back("error"); });
  order.SetOnCacheFinished([&](TDownTask*, void* owner) {
    events.push_back(owner == &order.SongFile() ? "finished by its file" : "finished");
  });
  EXPECT_EQ(order.StartCache({a.path().string(), b.path().string()}, c.path().string()), (b / name).string());
  EXPECT_EQ(order.SongFile().CacheDown().TargetDir(), b.path().string());
  ASSERT_TRUE(PumpUntil([&] { return events.size() >= 3; }, 10000));
  EXPECT_EQ(events, (std::vector<std::string>{"start", "segment 5/5", "finished by its file"}));
  order.StopCache();
}

TEST(PlayFileCache, WithoutACachedCopyTheNewFolderIsUsedAndStopEndsTheDownload) {
  test::TempDir a, c;
  TKxPlayOrder order;
  order.SongFile().SetFileUrl(kUrl);
  int errors = 0;
  order.SetOnCacheError([&](const std::string&, int32_t code, const std::string&) { errors += code == -1000; });
  EXPECT_EQ(order.StartCache({a.path().string()}, c.path().string()), "");
  EXPECT_EQ(order.SongFile().CacheDown().TargetDir(), c.path().string());
  EXPECT_NE(order.SongFile().CacheDown().DownThread(), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return errors > 0; }, 10000));
  order.StopCache();
  EXPECT_EQ(order.SongFile().CacheDown().DownThread(), nullptr);
  // Clearing an event clears it on the task.
  order.SetOnCacheError(nullptr);
  EXPECT_FALSE(order.SongFile().CacheDown().OnError);
}

// Two songs whose addresses end in the same file name, played one after the other
// from the reference service: the second never opens the first one's file.
TEST(PlayFileCache, SongsWhoseAddressesEndInTheSameNameNeverShareACachedFile) {
  test::TempDir remote, cache;
  std::filesystem::create_directories(remote / "a");
  std::filesystem::create_directories(remote / "b");
  test::WriteFile(remote / "a/video.mp4", std::string(3000000, 'a'));
  test::WriteFile(remote / "b/video.mp4", std::string(1000000, 'b'));
  test::RefService service(remote.path());
  const auto play = [&](const std::string& number, const std::string& path, std::string& found) {
    TKxPlayOrder order;
    order.Song().SongNumber = number;
    order.SongFile().SetFileUrl(service.Url(path));
    order.SongFile().CacheDown().RetryPauseMs = 50;
    bool finished = false;
    order.SetOnCacheFinished([&](TDownTask*, void*) { finished = true; });
    found = order.StartCache({cache.path().string()}, cache.path().string());
    EXPECT_TRUE(PumpUntil([&] { return finished; }, 60000)) << path;
    order.StopCache();
    return cache / order.SongFile().CacheDown().CacheFileName();
  };
  std::string found;
  const auto first = play("8001", "/a/video.mp4", found);
  EXPECT_EQ(found, "");
  const auto second = play("8002", "/b/video.mp4", found);
  EXPECT_EQ(found, "");  // nothing of this song was cached yet
  EXPECT_NE(first, second);
  EXPECT_TRUE(test::ReadFile(first) == std::string(3000000, 'a'));
  EXPECT_TRUE(test::ReadFile(second) == std::string(1000000, 'b'));
  // Played again, each finds its own file.
  play("8001", "/a/video.mp4", found);
  EXPECT_EQ(found, first.string());
}

// Earlier versions named a cache file after the address's file name alone (cut at
// its first "."), which addresses in different folders share. Such a file is taken
// over (renamed, its recorded size moved along) only when that name is the song's
// own catalogue number and the index records a size the file does not exceed; any
// other is left as it is and the song is fetched anew.
TEST(PlayFileCache, AFileCachedUnderTheEarlierNameIsTakenOverOnlyWhenItIsTheSongsOwn) {
  struct Case {
    const char* name;
    const char* url;  // port 9: a download that tried would fail
    const char* songNumber;
    const char* legacyName;
    const char* index;
    bool takenOver;
    bool complete;
  };
  // One case a row reads better than the packed layout.
  // clang-format off
  const Case cases[] = {
      {"the song's own number", "http://127.0.0.1:9/songs/8001.mp4?sig=x", "8001", "8001.kxd",
       "[FileSize]\n8001.kxd=5\n", true, true},
      {"a partial copy of it", "http://127.0.0.1:9/songs/8001.mp4", "8001", "8001.kxd",
       "[FileSize]\n8001.kxd=9\n", true, false},
      {"a name shared by folders", "http://127.0.0.1:9/a/video.mp4", "8002", "video.kxd",
       "[FileSize]\nvideo.kxd=5\n", false, false},
      {"another song's number", "http://127.0.0.1:9/songs/8001.mp4", "8003", "8001.kxd",
       "[FileSize]\n8001.kxd=5\n", false, false},
      {"no size recorded", "http://127.0.0.1:9/songs/8001.mp4", "8001", "8001.kxd",
       "[FileSize]\nother.kxd=5\n", false, false},
      {"longer than recorded", "http://127.0.0.1:9/songs/8001.mp4", "8001", "8001.kxd",
       "[FileSize]\n8001.kxd=4\n", false, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir a, b, fresh;
    test::WriteFile(b / c.legacyName, "12345");
    test::WriteFile(b / "cache.dat", c.index);
    const std::string name = CacheFileNameFromUrl(c.url);
    TKxPlayOrder order;
    order.Song().SongNumber = c.songNumber;
    order.SongFile().SetFileUrl(c.url);
    std::vector<std::string> events;
    order.SetOnCacheSegmentCompleted([&](int32_t, int64_t work, int64_t size) {
      events.push_back("segment " + std::to_string(work) + "/" + std::to_string(size));
    });
    order.SetOnCacheError([&](const std::string&, int32_t, const std::string&) { events.push_back("error"); });
    order.SetOnCacheFinished([&](TDownTask*, void*) { events.push_back("finished"); });
    const std::string found = order.StartCache({a.path().string(), b.path().string()}, fresh.path().string());
    if (c.takenOver) {
      EXPECT_EQ(found, (b / name).string());
      EXPECT_EQ(order.SongFile().CacheDown().TargetDir(), b.path().string());
      EXPECT_EQ(test::ReadFile(b / name), "12345");
      EXPECT_FALSE(std::filesystem::exists(b / c.legacyName));
      EXPECT_EQ(ReadCacheIndexSize(b.path(), name), c.complete ? 5 : 9);
      EXPECT_EQ(ReadCacheIndexSize(b.path(), c.legacyName), 0);
    } else {
      EXPECT_EQ(found, "");
      EXPECT_EQ(order.SongFile().CacheDown().TargetDir(), fresh.path().string());
      EXPECT_EQ(test::ReadFile(b / c.legacyName), "12345");
      EXPECT_EQ(test::ReadFile(b / "cache.dat"), c.index);
      EXPECT_FALSE(std::filesystem::exists(b / name));
    }
    if (c.complete) {
      // Recognised as complete under its new name: no download is tried.
      ASSERT_TRUE(PumpUntil([&] { return events.size() >= 2; }, 10000));
      EXPECT_EQ(events, (std::vector<std::string>{"segment 5/5", "finished"}));
    }
    order.StopCache();
  }
}

}  // namespace
}  // namespace korvela
