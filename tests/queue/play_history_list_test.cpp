/*
 * Runs the history list against a real database file. One test marks songs as started and stopped,
 * then reads the result back through a second list on the same file; the other shows that orders
 * added as JSON stay in memory. Callbacks on the list collect what it reports, so each expected
 * event list depends on the exact order of the calls before it.
 */
#include "queue/play_history_list.h"

#include <gtest/gtest.h>

#include "queue/play_order_list.h"
#include "queue_fixture.h"

namespace korvela {
namespace {

class PlayHistoryList : public test::PlayDatabaseTest {};

TEST_F(PlayHistoryList, MarkStartAndStopKeepOneEntryPerSong) {
  {
    // The history's songs come from the queue.
    TKxPlayOrderList orders(DataFile(), TPlayListMode::plmHome);
    orders.Add(OrdersJson({"a", "b"}));
  }
  TKxPlayHistoryList list(DataFile());
  std::vector<std::string> events;
  list.AfterListAdd = [&](const TKxPlayHistory& h, auto&) { events.push_back("add " + h.SongNumber); };
  list.AfterListDelete = [&](int index, auto&) { events.push_back("delete " + std::to_string(index)); };
  EXPECT_FALSE(list.MarkStart(""));
  // Song a is stored but has no history entry yet, so there is nothing to stop.
  EXPECT_FALSE(list.MarkStop("a"));
  EXPECT_TRUE(list.MarkStart("a"));
  EXPECT_TRUE(list.MarkStart("b"));
  EXPECT_TRUE(list.MarkStop("b"));
  EXPECT_TRUE(list.MarkStop("a"));
  EXPECT_TRUE(list.MarkStart("a"));  // again: moves to the end, stop time emptied
  // The second start of a deletes its entry at index 0 and appends a new one, leaving b, a.
  // Stopping a song reports no event.
  EXPECT_EQ(events, (std::vector<std::string>{"add a", "add b", "delete 0", "add a"}));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[1].SongNumber, "a");
  EXPECT_EQ(list[1].StopTime, 0.0);
  EXPECT_EQ(list[1].Song().SongName, "Song");  // refreshed from the stored song

  TKxPlayHistoryList loaded(DataFile());
  int loads = 0;
  loaded.AfterListLoad = [&](auto&) { ++loads; };
  loaded.Load();
  EXPECT_EQ(loads, 1);
  ASSERT_EQ(loaded.Count(), 2);
  EXPECT_EQ(loaded[0].SongNumber, "b");  // a has no stop time: last
  // Page size 1, page 2: the second entry alone, with two pages in all.
  const auto page = nlohmann::ordered_json::parse(loaded.GetData(1, 2));
  EXPECT_EQ(page["List"][0]["SongNumber"], "a");
  EXPECT_EQ(page["Page"]["PageCount"], 2);
}

TEST_F(PlayHistoryList, JsonAddIsMemoryOnly) {
  TKxPlayHistoryList list(DataFile());
  size_t batch = 0;
  list.AfterListBatchAdd = [&](const std::vector<const TKxPlayHistory*>& added) { batch = added.size(); };
  EXPECT_TRUE(list.Add(std::string(R"([{"SongNumber":"x"},{"SongNumber":"y"}])")));
  EXPECT_EQ(batch, 2u);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Find("y"), 1);
  // An object is refused, since Add takes an array.
  EXPECT_THROW(list.Add(std::string("{}")), PlayJsonError);
  TKxPlayHistoryList stored(DataFile());
  stored.Load();
  EXPECT_EQ(stored.Count(), 0);
  EXPECT_TRUE(list.Clear());
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace korvela
