#include <gtest/gtest.h>

#include "platform/main_thread.h"
#include "queue/play_objects.h"
#include "support/temp_dir.h"

namespace korvela {
namespace {

// Nothing listens on port 9 of the loopback: a download that tried would fail.
constexpr const char* kUrl = "http://127.0.0.1:9/media/8001.song.mp4";

TEST(PlayFileCache, CachedCopyInALaterFolderIsFoundAndCompletesWithoutTheNetwork) {
  test::TempDir a, b, c;
  test::WriteFile(b / "8001.kxd", "12345");
  test::WriteFile(b / "cache.dat", "[FileSize]\n8001.kxd=5\n");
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
  EXPECT_EQ(order.StartCache({a.path().string(), b.path().string()}, c.path().string()), (b / "8001.kxd").string());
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

}  // namespace
}  // namespace korvela
