/*
 * Checks the JSON readers and writers of songs, orders and histories, and the page writer that
 * cuts a list into windows. The readers of single objects are lenient: they skip a bad value or
 * text and leave the field as it was. The array readers throw PlayJsonError when the text is
 * neither empty nor an array. Written text is parsed with ordered_json, which keeps key order, so
 * the tests can also fix the order in which keys are written.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "queue/play_json.h"
#include "queue/play_objects.h"

namespace korvela {
namespace {

using nlohmann::ordered_json;

TEST(PlayJson, SongFileWrittenAndReadBackKeepsItsAddress) {
  TKxSongFile file;
  file.SongNumber = "8001";
  file.SetFileUrl("http://cdn.example:8080/media/8001.song.mp4");
  file.VoiceChannel = 3;
  file.Key = "k";
  file.AdUrl = "http://ad/1";
  const std::string text = file.ToJson();
  const auto doc = ordered_json::parse(text);
  std::vector<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"SongNumber", "FileName", "FileURL", "VoiceChannel", "Key", "AdUrl"}));
  // FileName is not set above: it comes from the last part of the address, inner dot included.
  EXPECT_EQ(doc["FileName"], "8001.song.mp4");
  TKxSongFile back;
  back.FromJson(text);
  EXPECT_EQ(back.FileUrl(), file.FileUrl());
  EXPECT_EQ(back.SongNumber, "8001");
  EXPECT_EQ(back.VoiceChannel, 3);
  EXPECT_EQ(back.Key, "k");
  EXPECT_EQ(back.AdUrl, "http://ad/1");
  // "FileUrl" wins over "FileURL" when both are there.
  back.FromJson(R"({"FileURL":"http://a/1","FileUrl":"http://b/2"})");
  EXPECT_EQ(back.FileUrl(), "http://b/2");
  // The address read for the song file is also the one its CacheDown reports.
  EXPECT_EQ(back.CacheDown().FileUrl(), "http://b/2");
}

TEST(PlayJson, OrderReaderTakesEachKeyOnItsOwn) {
  TKxPlayOrder order;
  order.FromJson(R"({"OrderId":"7","OrdNo":4,"Source":"web","Played":true,
      "Song":{"SongNumber":"12","SongName":"月亮","Duration":"12a","PublishDate":"2020/05/06 07:08:09",
              "SongFile":{"VoiceChannel":"x","Key":"abc"}}})");
  // A number given as text is accepted if the whole text is a number, so "7" gives 7.
  EXPECT_EQ(order.OrderId, 7);
  EXPECT_EQ(order.OrdNo, 4);
  EXPECT_EQ(order.Source, "web");
  EXPECT_TRUE(order.Played);
  EXPECT_EQ(order.Song().SongName, "月亮");
  EXPECT_EQ(order.Song().Duration, 0);  // "12a" skipped
  EXPECT_EQ(FormatDateTime(order.Song().PublishDate), "2020/05/06 07:08:09");
  EXPECT_EQ(order.SongFile().Key, "abc");
  // The bad channel is skipped without losing the key beside it.
  EXPECT_EQ(order.SongFile().VoiceChannel, 0);

  // Bad values and non-objects change nothing.
  order.FromJson(R"({"OrderId":1.5,"OrdNo":"nine","Played":"yes","Song":[1]})");
  // 1.5 is no integer, "nine" no number, "yes" no boolean and [1] no object, so the values of the
  // first read stay.
  EXPECT_EQ(order.OrderId, 7);
  EXPECT_EQ(order.OrdNo, 4);
  EXPECT_TRUE(order.Played);
  EXPECT_EQ(order.Song().SongName, "月亮");
  // Unlike the array readers, this one does not throw on broken text.
  for (const char* text : {"", "[]", "3", "{", "null"}) order.FromJson(text);
  EXPECT_EQ(order.OrderId, 7);
}

TEST(PlayJson, OrderAndHistoryWriters) {
  TKxPlayOrder order;
  order.OrderId = 3;
  order.OrdNo = 2;
  order.Source = "web";
  order.Song().SongNumber = "55";
  const auto o = ordered_json::parse(order.ToJson());
  std::vector<std::string> keys;
  for (auto it = o.begin(); it != o.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"OrderId", "OrdNo", "Source", "Played", "Song"}));
  EXPECT_EQ(o["Played"], false);
  // A date that was not set is 0.0, and day zero of this date format is written as 1899/12/30.
  EXPECT_EQ(o["Song"]["PublishDate"], "1899/12/30 00:00:00");

  TKxPlayHistory history;
  history.SongNumber = "55";
  history.StartTime = EncodeDateTime({2026, 12, 1, 20, 0, 0, 0});
  const auto h = ordered_json::parse(history.ToJson());
  EXPECT_EQ(h["StartTime"], "2026/12/01 20:00:00");
  EXPECT_EQ(h["StopTime"], "1899/12/30 00:00:00");
  TKxPlayHistory back;
  back.FromJson(history.ToJson());
  // The text holds whole seconds, so a start time without milliseconds comes back exactly equal.
  EXPECT_EQ(back.StartTime, history.StartTime);
  EXPECT_EQ(back.StopTime, 0.0);

  // Text that is not UTF-8 does not make the writer fail.
  order.Song().SongName = "bad \xFF";
  // The JSON library throws by default when it writes invalid UTF-8, and 0xFF can't occur in
  // UTF-8.
  EXPECT_NO_THROW(ordered_json::parse(order.ToJson()));
}

TEST(PlayJson, ArrayReadersAndWriters) {
  auto orders = PlayOrdersFromJson(R"([{"OrdNo":1},7,{"OrdNo":3}])");
  ASSERT_EQ(orders.size(), 3u);
  EXPECT_EQ(orders[0]->OrdNo, 1);
  EXPECT_EQ(orders[1]->OrdNo, 0);  // not an object: defaults
  EXPECT_EQ(orders[2]->OrdNo, 3);
  EXPECT_TRUE(PlayOrdersFromJson("").empty());
  EXPECT_THROW(PlayOrdersFromJson(R"({"OrdNo":1})"), PlayJsonError);
  EXPECT_THROW(PlayHistoriesFromJson("[1,"), PlayJsonError);
  // No orders give empty text rather than "[]", and the reader above takes empty text as no
  // orders.
  EXPECT_EQ(PlayOrdersToJson({}), "");
  const std::string text = PlayOrdersToJson({orders[0].get(), orders[2].get()});
  EXPECT_EQ(ordered_json::parse(text).size(), 2u);
  EXPECT_EQ(PlayHistoriesFromJson(R"([{"SongNumber":"9"}])")[0]->SongNumber, "9");
}

TEST(PlayJson, PageWindows) {
  std::vector<std::unique_ptr<TKxPlayOrder>> owned;
  std::vector<TKxPlayOrder*> items;
  for (int i = 0; i < 250; ++i) {
    owned.push_back(std::make_unique<TKxPlayOrder>());
    // Ids run from 1 to 250, so the first id on a page shows where its window starts.
    owned.back()->OrderId = i + 1;
    items.push_back(owned.back().get());
  }
  // A size or page number of zero or less falls back to 100 and 1. The page count is rounded up:
  // 250 orders at 20 a page give 13, and page 2 starts at id 21. A page past the end, such as 4 of
  // 3, lists nothing but keeps its number.
  struct Case {
    int size, no;
    size_t listed;
    int firstId, pageSize, pageCount, pageNo;
  } cases[] = {
      {0, 0, 100, 1, 100, 3, 1}, {-5, -1, 100, 1, 100, 3, 1}, {100, 3, 50, 201, 100, 3, 3},
      {100, 4, 0, 0, 100, 3, 4}, {20, 2, 20, 21, 20, 13, 2},  {1000, 1, 250, 1, 1000, 1, 1},
  };
  for (const auto& c : cases) {
    const auto doc = ordered_json::parse(ListPageToJson(items, c.size, c.no));
    EXPECT_EQ(doc.begin().key(), "List");
    ASSERT_EQ(doc["List"].size(), c.listed) << c.size << "/" << c.no;
    if (c.listed) {
      EXPECT_EQ(doc["List"][0]["OrderId"], c.firstId);
    }
    // Comparing the dumped text also fixes the key order within Page.
    EXPECT_EQ(doc["Page"].dump(),
              ordered_json({{"PageSize", c.pageSize}, {"PageCount", c.pageCount}, {"PageNo", c.pageNo}}).dump());
  }
  const auto empty = ordered_json::parse(ListPageToJson(std::vector<TKxPlayOrder*>{}, 0, 0));
  EXPECT_EQ(empty["Page"]["PageCount"], 0);
  EXPECT_TRUE(empty["List"].empty());
}

}  // namespace
}  // namespace korvela
