/*
 * Drives the play order queue through adding, selecting, moving, deleting and stepping on, and
 * compares three views of it: the order in memory, the order stored in the database and the events
 * it raised. The two modes differ most in DoNext: at home the orders stay and the selection goes
 * round, while in KTV mode the order that was playing is removed. Most tests prepare a queue,
 * select an order, clear the recorded events and then make the one call under test, because
 * setting up raises events too.
 */
#include "queue/play_order_list.h"

#include <gtest/gtest.h>

#include "queue_fixture.h"

namespace korvela {
namespace {

// Records the events of a queue as short texts.
class PlayOrderList : public test::PlayDatabaseTest {
 protected:
  // The callbacks are attached before the songs are added, so the events of adding are cleared
  // before the list is handed out. The callbacks hold a pointer to the fixture, so the list must
  // not outlive the test.
  std::unique_ptr<TKxPlayOrderList> MakeList(TPlayListMode mode, const std::vector<std::string>& songs) {
    auto list = std::make_unique<TKxPlayOrderList>(DataFile(), mode);
    Attach(*list);
    if (!songs.empty()) list->Add(OrdersJson(songs));
    events.clear();
    return list;
  }

  void Attach(TKxPlayOrderList& list) {
    list.BeforeSelect = [this](TKxPlayOrder& o) { events.push_back("before " + o.SongNumber()); };
    list.AfterSelect = [this](TKxPlayOrder& o) { events.push_back("after " + o.SongNumber()); };
    list.BeforeUnSelect = [this](TKxPlayOrder& o) { events.push_back("unselect " + o.SongNumber()); };
    list.AfterPlayed = [this](int32_t, const std::string& song) { events.push_back("played " + song); };
    list.OnSelectChanged = [this](int32_t id, const std::string& song) {
      // Id 0 means that no order is selected; it is recorded as "none".
      events.push_back("changed " + (id == 0 ? std::string("none") : song));
    };
    list.OnSequencyChanged = [this](TPlaySequency s) {
      events.push_back("sequency " + std::to_string(static_cast<int>(s)));
    };
    // Each announcement overwrites the last, so the tests see just the latest pair of titles.
    list.OnAnnouncementChanged = [this](const TPlayTitle& now, const TPlayTitle& next) { announced = {now, next}; };
  }

  static std::vector<std::string> Songs(const TKxPlayOrderList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list[i].SongNumber());
    return out;
  }

  std::vector<std::string> StoredSongs() {
    // A second list loaded from the same file shows what was stored, whatever the list under test
    // holds in memory.
    TKxPlayOrderList fresh(DataFile(), TPlayListMode::plmHome);
    fresh.Load();
    return Songs(fresh);
  }

  std::vector<std::string> events;
  std::pair<TPlayTitle, TPlayTitle> announced;
};

TEST_F(PlayOrderList, AddNumbersAfterTheLastAndReportsTheBatch) {
  auto list = MakeList(TPlayListMode::plmHome, {"a", "b"});
  size_t batch = 0;
  list->AfterListBatchAdd = [&](const std::vector<const TKxPlayOrder*>& added) { batch = added.size(); };
  list->Add(OrdersJson({"c", "d"}));
  EXPECT_EQ(batch, 2u);
  EXPECT_EQ(list->Count(), 4);
  // Find takes an order id and returns its index.
  EXPECT_EQ(list->Find(list->operator[](3).OrderId), 3);
  // Numbering goes on from the last order: a and b hold 1 and 2, so c and d get 3 and 4.
  EXPECT_EQ(list->operator[](2).OrdNo, 3);
  EXPECT_EQ(list->operator[](3).OrdNo, 4);
  EXPECT_EQ(list->SongNumbers(), "a,b,c,d");
  EXPECT_EQ(StoredSongs(), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_THROW(list->Add(R"({"not":"an array"})"), PlayJsonError);
  // The failed Add left the queue as it was.
  EXPECT_EQ(list->Count(), 4);
}

TEST_F(PlayOrderList, HomeQueueWrapsToTheFirst) {
  auto list = MakeList(TPlayListMode::plmHome, {"a", "b", "c"});
  list->SetSelected(2);
  // From the last index, 2, the next is 0; DoPrevious then wraps back from 0 to 2.
  list->DoNext();
  EXPECT_EQ(list->Selected(), 0);
  EXPECT_EQ(list->Count(), 3);
  list->DoPrevious();
  EXPECT_EQ(list->Selected(), 2);
}

TEST_F(PlayOrderList, KtvNextRemovesThePlayedOrder) {
  auto list = MakeList(TPlayListMode::plmKtv, {"a", "b", "c"});
  list->SetSelected(0);
  events.clear();
  list->DoNext();
  // BeforeSelect gets the order being left and AfterSelect the new one. "played" comes last, after
  // the change of selection has been reported.
  EXPECT_EQ(events, (std::vector<std::string>{"before a", "after b", "changed b", "played a"}));
  EXPECT_EQ(Songs(*list), (std::vector<std::string>{"b", "c"}));
  // Removing a from the front moves b from index 1 to 0, and the selection moves with it.
  EXPECT_EQ(list->Selected(), 0);
  EXPECT_EQ(list->SelectedItem()->SongNumber(), "b");
  EXPECT_EQ(StoredSongs(), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(announced.first.SongName, "Song");
}

TEST_F(PlayOrderList, KtvNextOfTheOnlyOrderLeavesNothingSelected) {
  auto list = MakeList(TPlayListMode::plmKtv, {"a"});
  list->SetSelected(0);
  events.clear();
  list->DoNext();
  // With nothing to follow, the order is unselected instead of another being selected, and it is
  // still reported as played.
  EXPECT_EQ(events, (std::vector<std::string>{"before a", "unselect a", "changed none", "played a"}));
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->Selected(), -1);
  EXPECT_TRUE(StoredSongs().empty());
}

TEST_F(PlayOrderList, KtvNextRemovesThePlayedOrderEvenWhenItWasNotFirst) {
  auto list = MakeList(TPlayListMode::plmKtv, {"a", "b", "c"});
  list->SetSelectedId(list->operator[](1).OrderId);  // picked from the middle
  events.clear();
  list->DoNext();
  // The removal goes by the order that was selected, not by the front of the queue: b leaves from
  // index 1 and c takes its place, while a stays unplayed.
  EXPECT_EQ(Songs(*list), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(list->SelectedItem()->SongNumber(), "c");
  EXPECT_EQ(events.back(), "played b");
}

TEST_F(PlayOrderList, HomeRandomAnnouncesStarsAsNext) {
  auto list = MakeList(TPlayListMode::plmHome, {"a", "b"});
  list->SetSelected(0);
  list->SetSequency(TPlaySequency::pmRandom);
  // A random next song isn't known in advance, so stars stand for its title and singer.
  EXPECT_EQ(announced.second, (TPlayTitle{"*", "*", ""}));
  EXPECT_EQ(announced.first, (TPlayTitle{"Song", "Singer", ""}));
  // The picks are random, so the test checks only that each of the 20 stays within the two orders.
  for (int i = 0; i < 20; ++i) {
    list->DoNext();
    ASSERT_GE(list->Selected(), 0);
    ASSERT_LT(list->Selected(), 2);
  }
  list->SetPlayListMode(TPlayListMode::plmKtv);  // KTV has no stars
  list->SetSelected(1);
  EXPECT_EQ(announced.second, (TPlayTitle{"", "", ""}));
}

TEST_F(PlayOrderList, DeletingTheSelectedOrderSelectsWhatFollowsOnNext) {
  auto list = MakeList(TPlayListMode::plmHome, {"a", "b", "c", "d"});
  list->SetSelected(2);
  events.clear();
  const int32_t id = list->operator[](2).OrderId;
  list->Delete(std::to_string(id));
  EXPECT_EQ(events, (std::vector<std::string>{"unselect c", "changed none"}));
  // The selection steps back to index 1 so that DoNext lands on index 2, which is d now that c is
  // gone.
  EXPECT_EQ(list->Selected(), 1);
  list->DoNext();
  EXPECT_EQ(list->SelectedItem()->SongNumber(), "d");
}

TEST_F(PlayOrderList, DeletingOthersKeepsTheSelectionOnItsOrder) {
  auto list = MakeList(TPlayListMode::plmHome, {"a", "b", "c", "d", "e"});
  list->SetSelected(2);
  const auto id = [&](int i) { return std::to_string(list->operator[](i).OrderId); };
  // An id that is not in the queue is ignored.
  list->Delete("999");
  EXPECT_EQ(list->Selected(), 2);
  // The ids are read before anything is deleted, so index 4 still means e. Afterwards c has moved
  // from index 2 to 1 and is still selected.
  list->Delete(id(0) + "," + id(4));
  EXPECT_EQ(list->SelectedItem()->SongNumber(), "c");
  // Several ids with the selected one among them: the selection sits before its place.
  list->Delete(id(0) + "," + id(1));  // a is gone: b, c(selected), d
  EXPECT_EQ(Songs(*list), (std::vector<std::string>{"d"}));
  // Nothing is left before c, so the selection becomes -1, and DoNext then goes to index 0.
  EXPECT_EQ(list->Selected(), -1);
  list->DoNext();
  EXPECT_EQ(list->SelectedItem()->SongNumber(), "d");
}

TEST_F(PlayOrderList, MovesFollowTheSelectionAndTheDatabase) {
  auto list = MakeList(TPlayListMode::plmHome, {"a", "b", "c"});
  list->SetSelected(0);
  const int32_t a = list->operator[](0).OrderId;
  const int32_t c = list->operator[](2).OrderId;
  EXPECT_TRUE(list->Move(c, TMoveDirection::mdFirst));
  EXPECT_EQ(Songs(*list), (std::vector<std::string>{"c", "a", "b"}));
  // c was put in front of a, so the selected index had to grow from 0 to 1.
  EXPECT_EQ(list->SelectedItem()->SongNumber(), "a");
  EXPECT_TRUE(list->Move(c, TMoveDirection::mdUp));  // stored as position 0; memory stays
  EXPECT_EQ(Songs(*list), (std::vector<std::string>{"c", "a", "b"}));
  // This form of Move takes a target index counted from 0, so a goes to the end of three.
  EXPECT_TRUE(list->Move(a, 2));
  EXPECT_EQ(Songs(*list), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(list->Selected(), 2);
  EXPECT_EQ(StoredSongs(), Songs(*list));
  EXPECT_FALSE(list->Move(999, TMoveDirection::mdLast));
}

// Orders named for the people who sing them, in queue order: song "a1" is Anna's.
std::string NamedOrders(const std::vector<std::pair<std::string, std::string>>& songsAndPerformers) {
  std::string out = "[";
  for (const auto& [song, performer] : songsAndPerformers) {
    out += out.size() > 1 ? "," : "";
    // The names are inserted without escaping, so they must not contain quotes or backslashes.
    out += R"({"Source":"web","Performer":")" + performer + R"(","Song":{"SongNumber":")" + song + R"("}})";
  }
  return out + "]";
}

TEST_F(PlayOrderList, RotationGivesEachPerformerATurnAndLeavesTheQueueAsItIs) {
  const std::string queue = NamedOrders({{"a1", "Anna"}, {"a2", "Anna"}, {"b1", "Ben"}, {"c1", "Chen"}});
  // At home the orders stay: the turns go round.
  auto home = MakeList(TPlayListMode::plmHome, {});
  ASSERT_TRUE(home->Add(queue));
  home->SetSequency(TPlaySequency::pmRotation);
  home->SetSelected(0);
  std::vector<std::string> played = {home->SelectedItem()->SongNumber()};
  for (int i = 0; i < 5; ++i) {
    home->DoNext();
    played.push_back(home->SelectedItem()->SongNumber());
  }
  // Each round takes one song per performer. Anna has two, so her second turn brings a2, while Ben
  // and Chen have one each and hear it again.
  EXPECT_EQ(played, (std::vector<std::string>{"a1", "b1", "c1", "a2", "b1", "c1"}));
  EXPECT_EQ(Songs(*home), (std::vector<std::string>{"a1", "a2", "b1", "c1"}));
  home->TurnSequency();
  EXPECT_EQ(home->Sequency(), TPlaySequency::pmQueue);
}

TEST_F(PlayOrderList, RotationInKtvPlaysEveryOrderOnceByTurns) {
  auto ktv = MakeList(TPlayListMode::plmKtv, {});
  ASSERT_TRUE(ktv->Add(NamedOrders({{"a1", "Anna"}, {"a2", "Anna"}, {"a3", "Anna"}, {"x1", ""}, {"b1", "Ben"}})));
  ktv->SetSequency(TPlaySequency::pmRotation);
  ktv->SetSelected(0);
  // DoNext removes the order just played, so the loop runs four times for five orders and the song
  // still playing is recorded each time.
  std::vector<std::string> played = {ktv->SelectedItem()->SongNumber()};
  while (ktv->Count() > 1) {
    ktv->DoNext();
    ASSERT_NE(ktv->SelectedItem(), nullptr);
    played.push_back(ktv->SelectedItem()->SongNumber());
  }
  // The order without a performer takes a turn like any named one. Once x1 and b1 are gone only
  // Anna is left, so a2 and a3 follow each other.
  EXPECT_EQ(played, (std::vector<std::string>{"a1", "x1", "b1", "a2", "a3"}));
  ktv->DoNext();
  EXPECT_EQ(ktv->Count(), 0);
}

TEST_F(PlayOrderList, SequencyTurnsAndClearWithoutSelectionCallsNoUnselect) {
  auto list = MakeList(TPlayListMode::plmHome, {"a", "b"});
  list->TurnSequency();
  list->TurnSequency();
  EXPECT_EQ(list->Sequency(), TPlaySequency::pmLoop);
  events.clear();
  list->TurnSequency();
  EXPECT_EQ(events, (std::vector<std::string>{"sequency 0"}));
  events.clear();
  list->Clear();
  // Clearing reports the change to "none" even though nothing was selected, but no order is
  // unselected.
  EXPECT_EQ(events, (std::vector<std::string>{"changed none"}));
  EXPECT_EQ(list->Count(), 0);
  EXPECT_TRUE(StoredSongs().empty());
}

TEST_F(PlayOrderList, KtvModeStartsTheFirstOrder) {
  auto list = MakeList(TPlayListMode::plmHome, {"a", "b", "c"});
  list->SetSelected(2);
  list->SetPlayListMode(TPlayListMode::plmKtv);
  // The switch drops the selection at index 2 and starts again from the front.
  EXPECT_EQ(list->Selected(), 0);
  list->SetSelected(2);
  list->DoNext();  // KTV does not wrap: the last one played, nothing follows
  EXPECT_EQ(list->Selected(), -1);
  EXPECT_EQ(Songs(*list), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(list->GetSongNumber(list->operator[](0).OrderId), "a");
  EXPECT_EQ(list->GetSongNumber(12345), "");
}

}  // namespace
}  // namespace korvela
