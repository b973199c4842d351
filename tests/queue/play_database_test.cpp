/*
 * Runs the play database's order and history calls against a real SQLite file and checks both
 * their answers and the rows left behind. The fixture's helpers add orders through TPlayOrderData,
 * then look at them in two ways: by raw SQL on a separate connection for the stored positions, and
 * by LoadAll for the order in which they come back. To provoke failures, tests change the same
 * file directly, deleting song rows, putting a view in place of a table or adding triggers. The
 * layout tests run an older program's statements on the file before or after the current code has
 * used it.
 */
#include "queue/play_database.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <map>

#include "queue/play_json.h"
#include "queue_fixture.h"

namespace korvela {
namespace {

// Gives each test one data handle and helpers that share its file. Tests that need raw SQL open a
// second connection to DataFile().
class PlayDatabase : public test::PlayDatabaseTest {
 protected:
  // Constructing this does not create the file: the first test asserts that it is still missing
  // after the fixture is built.
  TKxData data{DataFile()};

  // Adds orders for the song numbers at positions 1, 2, 3...; answers their ids.
  std::vector<int32_t> AddOrders(const std::vector<std::string>& songs) {
    std::vector<int32_t> ids;
    // Numbering restarts at 1 in each call, so a second call without a Clear in between would give
    // two orders the same position.
    int ordNo = 0;
    for (const auto& song : songs) {
      TKxPlayOrder order;
      order.FromJson(OrderJson(song));
      order.OrdNo = ++ordNo;
      EXPECT_TRUE(TPlayOrderData::AddNew(data, order));
      // AddNew writes the new id into the order, so it can be read only after the call.
      ids.push_back(order.OrderId);
    }
    return ids;
  }

  // Maps OrderId to OrdNo straight from the table. The connection is separate and read-only, so
  // the result shows what was really stored, whatever LoadAll would make of it.
  std::map<int32_t, int32_t> Positions() {
    SQLite::Database db(DataFile());
    SQLite::Statement q(db, "select OrderId, OrdNo from PlayOrders");
    std::map<int32_t, int32_t> out;
    while (q.executeStep()) out[q.getColumn(0).getInt()] = q.getColumn(1).getInt();
    return out;
  }

  // Answers positions in the sequence of the ids passed in, not sorted: {2, 3, 1} for a, b, c
  // means that c plays first. An id with no row makes at() throw, which fails the test.
  std::vector<int32_t> PositionsOf(const std::vector<int32_t>& ids) {
    auto all = Positions();
    std::vector<int32_t> out;
    for (int32_t id : ids) out.push_back(all.at(id));
    return out;
  }

  // Song numbers in the order LoadAll returns them, which is how the tests see the effect of a
  // move on playing order.
  std::vector<std::string> LoadedSongs() {
    std::vector<std::unique_ptr<TKxPlayOrder>> list;
    EXPECT_TRUE(TPlayOrderData::LoadAll(data, list));
    std::vector<std::string> out;
    for (auto& o : list) out.push_back(o->SongNumber());
    return out;
  }
};

// No step creates the tables beforehand, so the first AddNew has to make both the file and its
// layout.
TEST_F(PlayDatabase, MissingFileGetsItsTablesAndAnOrderRoundTrips) {
  ASSERT_FALSE(std::filesystem::exists(DataFile()));
  TKxPlayOrder order;
  order.FromJson(R"({"Source":"web","Song":{"SongNumber":"100","SongName":"歌","SingerName":"A","LanguageName":"国语",
      "Version":"v","Description":"d","PublishDate":"2019/01/02 03:04:05","Duration":215,"Tag":"t","MtvStyle":"m",
      "MusicStyle":"ms","Feeling":"f","Years":"90s","SongFile":{"FileUrl":"http://h/100.mp4","VoiceChannel":1,"Key":"K","AdUrl":"http://ad"}}})");
  // The position is not in the JSON above; it is set separately and checked separately below.
  order.OrdNo = 5;
  ASSERT_TRUE(TPlayOrderData::AddNew(data, order));
  EXPECT_GT(order.OrderId, 0);
  std::vector<std::unique_ptr<TKxPlayOrder>> list;
  ASSERT_TRUE(TPlayOrderData::LoadAll(data, list));
  ASSERT_EQ(list.size(), 1u);
  const TKxPlayOrder& back = *list[0];
  EXPECT_EQ(back.OrderId, order.OrderId);
  EXPECT_EQ(back.OrdNo, 5);
  EXPECT_EQ(back.Source, "web");
  EXPECT_EQ(back.Song().ToJson(), order.Song().ToJson());  // every song field and the file survive
}

TEST_F(PlayDatabase, MoveFirstAndMoveLast) {
  auto ids = AddOrders({"a", "b", "c"});
  EXPECT_TRUE(TPlayOrderData::MoveFirst(data, ids[2]));
  // c goes from 3 to 1 and the two before it shift down by one: a from 1 to 2, b from 2 to 3.
  EXPECT_EQ(PositionsOf(ids), (std::vector<int32_t>{2, 3, 1}));
  EXPECT_EQ(LoadedSongs(), (std::vector<std::string>{"c", "a", "b"}));
}

TEST_F(PlayDatabase, MoveLastOfTheFirst) {
  auto ids = AddOrders({"a", "b", "c"});
  EXPECT_TRUE(TPlayOrderData::MoveLast(data, ids[0]));
  // a takes position 3, and b and c each close up by one, so the numbers stay 1 to 3 without a
  // gap.
  EXPECT_EQ(PositionsOf(ids), (std::vector<int32_t>{3, 1, 2}));
}

TEST_F(PlayDatabase, MoveUpAtTheTopTakesZeroAndAcrossAGapKeepsTheOrder) {
  auto ids = AddOrders({"a", "b", "c"});
  EXPECT_TRUE(TPlayOrderData::MoveUp(data, ids[0]));
  // With no order above it, a simply steps from 1 to 0 and the others keep their numbers.
  // Positions may therefore start at 0.
  EXPECT_EQ(PositionsOf(ids), (std::vector<int32_t>{0, 2, 3}));
  // Delete does not renumber: a stays at 0 and c at 3, which leaves the gap the next move has to
  // cross.
  ASSERT_TRUE(TPlayOrderData::Delete(data, ids[1]));
  EXPECT_TRUE(TPlayOrderData::MoveUp(data, ids[2]));  // 3 -> 2, nothing at 2 to swap with
  EXPECT_EQ(PositionsOf({ids[0], ids[2]}), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(LoadedSongs(), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(TPlayOrderData::MoveDown(data, ids[0]));
  // a steps from 0 to 1, where no order stood, so c keeps 2 and the playing order is unchanged.
  EXPECT_EQ(PositionsOf({ids[0], ids[2]}), (std::vector<int32_t>{1, 2}));
}

// newIndex counts from 0 in the resulting list: moving a to 2 gives b, c, a, d. An index at or
// past the count sends the order to the top, not to the end.
TEST_F(PlayDatabase, MoveToByIndex) {
  struct Case {
    int mover, newIndex;
    std::vector<std::string> order;
  } cases[] = {
      {2, 0, {"c", "a", "b", "d"}},
      {0, 2, {"b", "c", "a", "d"}},
      {3, 4, {"d", "a", "b", "c"}},   // at the count: to the top
      {1, 99, {"b", "a", "c", "d"}},  // past the end: to the top
  };
  for (const auto& c : cases) {
    // Each case starts from an empty table, so a to d get positions 1 to 4 again. Their ids are
    // taken afresh from AddOrders.
    TPlayOrderData::Clear(data);
    auto ids = AddOrders({"a", "b", "c", "d"});
    EXPECT_TRUE(TPlayOrderData::MoveTo(data, ids[static_cast<size_t>(c.mover)], c.newIndex));
    EXPECT_EQ(LoadedSongs(), c.order) << c.mover << " -> " << c.newIndex;
  }
}

// Each call must answer false for an id without a row. The whole position map is compared
// afterwards, so a neighbour shifted before the id was found missing would show up too.
TEST_F(PlayDatabase, UnknownIdsFailAndChangeNothing) {
  auto ids = AddOrders({"a", "b"});
  const auto before = Positions();
  EXPECT_FALSE(TPlayOrderData::Delete(data, 999));
  EXPECT_FALSE(TPlayOrderData::MoveFirst(data, 999));
  EXPECT_FALSE(TPlayOrderData::MoveLast(data, 999));
  EXPECT_FALSE(TPlayOrderData::MoveUp(data, 999));
  EXPECT_FALSE(TPlayOrderData::MoveDown(data, 999));
  EXPECT_FALSE(TPlayOrderData::MoveTo(data, 999, 0));
  EXPECT_EQ(Positions(), before);
}

TEST_F(PlayDatabase, OrderWithoutItsSongRowLoadsWithAnEmptySong) {
  AddOrders({"a"});
  // The temporary connection closes at the end of this statement, so the delete is committed and
  // its lock released before LoadAll reads.
  SQLite::Database(DataFile(), SQLite::OPEN_READWRITE).exec("delete from MySongs");
  std::vector<std::unique_ptr<TKxPlayOrder>> list;
  ASSERT_TRUE(TPlayOrderData::LoadAll(data, list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->SongNumber(), "");
  EXPECT_EQ(list[0]->FileUrl(), "");
}

TEST_F(PlayDatabase, AddNewFailsAndLogsWhenTheSongCannotBeStored) {
  AddOrders({"a"});
  // A view under the table's name satisfies "create table if not exists" but SQLite refuses to
  // insert into it. The song insert therefore fails while the rest of the layout stays usable.
  SQLite::Database(DataFile(), SQLite::OPEN_READWRITE)
      .exec("drop table MySongs; create view MySongs as select 1 as SongNumber");
  TKxPlayOrder order;
  order.FromJson(OrderJson("b"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(TPlayOrderData::AddNew(data, order));
  // rfind with position 0 tests for a prefix: the log must begin with this text. It names the song
  // step, so the failure came before the order itself was stored.
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Error.TSongData.AddNew: ", 0), 0u);
  // The one remaining row is the order for "a" added at the start.
  EXPECT_EQ(Positions().size(), 1u);  // no order without its song
}

TEST_F(PlayDatabase, BatchAddKeepsEachOrdersOutcome) {
  std::vector<std::unique_ptr<TKxPlayOrder>> owned;
  std::vector<TKxPlayOrder*> batch;
  // The batch holds plain pointers into owned, which must stay alive until the ids written back
  // have been checked.
  for (int i = 0; i < 3; ++i) {
    owned.push_back(std::make_unique<TKxPlayOrder>());
    owned.back()->FromJson(OrderJson("s" + std::to_string(i)));
    owned.back()->OrdNo = i + 1;
    batch.push_back(owned.back().get());
  }
  const auto added = TPlayOrderData::AddNewBatch(data, batch);
  // One flag for each order, in batch order.
  EXPECT_EQ(added, (std::vector<bool>{true, true, true}));
  // Ids are handed out in batch order and written back into the caller's objects.
  EXPECT_LT(owned[0]->OrderId, owned[1]->OrderId);
  EXPECT_EQ(LoadedSongs(), (std::vector<std::string>{"s0", "s1", "s2"}));
}

TEST_F(PlayDatabase, BatchAddRollsBackOnlyTheOrderThatFails) {
  // The tables exist after a first add; triggers then refuse one order and one song.
  AddOrders({"first"});
  // raise(abort) undoes only the failing statement and leaves an open transaction running. The
  // song row of s1, stored before its order is refused, goes only if the code rolls that order
  // back itself.
  SQLite::Database(DataFile(), SQLite::OPEN_READWRITE)
      .exec(
          "create trigger refuse_order before insert on PlayOrders when new.SongNumber = 's1' "
          "begin select raise(abort, 'order refused'); end;"
          "create trigger refuse_song before insert on MySongs when new.SongNumber = 's3' "
          "begin select raise(abort, 'song refused'); end;");
  std::vector<std::unique_ptr<TKxPlayOrder>> owned;
  std::vector<TKxPlayOrder*> batch;
  for (int i = 0; i < 5; ++i) {
    owned.push_back(std::make_unique<TKxPlayOrder>());
    owned.back()->FromJson(OrderJson("s" + std::to_string(i)));
    // Position 1 belongs to "first", so s0 to s4 take 2 to 6.
    owned.back()->OrdNo = i + 2;
    batch.push_back(owned.back().get());
  }
  testing::internal::CaptureStderr();
  const auto added = TPlayOrderData::AddNewBatch(data, batch);
  const std::string log = testing::internal::GetCapturedStderr();
  // s1 fails at its order and s3 at its song; the orders after each of them are still added.
  EXPECT_EQ(added, (std::vector<bool>{true, false, true, false, true}));
  EXPECT_NE(log.find("Error.TPlayOrderData.AddNew: order refused"), std::string::npos) << log;
  EXPECT_NE(log.find("Error.TSongData.AddNew: song refused"), std::string::npos) << log;
  EXPECT_EQ(LoadedSongs(), (std::vector<std::string>{"first", "s0", "s2", "s4"}));
  // The refused order's song went with it: no song row without its order.
  SQLite::Database db(DataFile());
  EXPECT_EQ(db.execAndGet("select count(*) from MySongs where SongNumber in ('s1','s3')").getInt(), 0);
  // The four songs are first, s0, s2 and s4.
  EXPECT_EQ(db.execAndGet("select count(*) from MySongs").getInt(), 4);
}

// The layout of the play database as the first version of the program made and
// used it, kept here as that program's own statements.
namespace before_performers {
// PlayOrders has no Performer column here. "if not exists" lets the same text run on a file that
// already has these tables, as the second layout test does.
constexpr const char* kSchema =
    "create table if not exists MySongs (SongNumber text primary key, SongName text, Version text,"
    " SingerName text, LanguageName text, PublishDate real, Description text, Duration integer, Tag text,"
    " MtvStyle text, MusicStyle text, Feeling text, Years text, FileUrl text, Key text,"
    " VoiceChannel integer, AdUrl text);"
    "create table if not exists PlayOrders (OrderId integer primary key autoincrement, SongNumber text,"
    " GroupId integer not null default 0, OrdNo integer, Source text);"
    "create table if not exists PlayGroups (GroupId integer primary key, GroupName text, OrdNo integer);"
    "create table if not exists PlayHistories (SongNumber text primary key, StartTime real, StopTime real);";
// Naming the columns keeps this insert valid when the table has gained one; the column left out
// takes its default.
constexpr const char* kOrderInsert =
    "insert into PlayOrders (SongNumber,GroupId,OrdNo,Source) values (:SongNumber,:GroupId,:OrdNo,:Source);";
// The left joins keep orders whose song or group row is absent. Load picks the song number by its
// place in this list, so the column order matters.
constexpr const char* kOrderLoad =
    "select p.OrderId,p.OrdNo,p.Source,s.SongNumber,s.SongName,s.SingerName,s.LanguageName,s.Version,"
    "s.Description,s.PublishDate,s.Duration,s.Tag,s.MtvStyle,s.MusicStyle,s.Feeling,s.Years,s.FileUrl,s.Key,"
    "s.VoiceChannel,s.AdUrl,g.GroupId,g.GroupName from PlayOrders p left join MySongs s on "
    "s.SongNumber=p.SongNumber left join PlayGroups g on g.GroupId=p.GroupId order by g.OrdNo,p.OrdNo";

// Stores a song with only its number, then an order in group 0 whose source is "old", which the
// test later uses to recognise the row.
void Insert(SQLite::Database& db, const std::string& song, int ordNo) {
  SQLite::Statement songRow(db, "replace into MySongs (SongNumber) values (:SongNumber);");
  songRow.bind(":SongNumber", song);
  songRow.exec();
  SQLite::Statement q(db, kOrderInsert);
  q.bind(":SongNumber", song);
  q.bind(":GroupId", 0);
  q.bind(":OrdNo", ordNo);
  q.bind(":Source", "old");
  q.exec();
}

// Column 3 is s.SongNumber, after OrderId, OrdNo and Source.
std::vector<std::string> Load(SQLite::Database& db) {
  SQLite::Statement q(db, kOrderLoad);
  std::vector<std::string> songs;
  while (q.executeStep()) songs.push_back(q.getColumn(3).getString());
  return songs;
}
}  // namespace before_performers

TEST_F(PlayDatabase, AFileOfTheFirstLayoutKeepsItsOrdersAndTakesPerformers) {
  {
    // The inner block closes this connection before the current code opens the file.
    SQLite::Database db(DataFile(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(before_performers::kSchema);
    before_performers::Insert(db, "100", 1);
    before_performers::Insert(db, "200", 2);
  }
  std::vector<std::unique_ptr<TKxPlayOrder>> list;
  ASSERT_TRUE(TPlayOrderData::LoadAll(data, list));
  ASSERT_EQ(list.size(), 2u);
  // Rows written before performers existed read back with an empty performer, not as a failed
  // load.
  EXPECT_EQ(list[0]->Performer, "");
  EXPECT_EQ(list[1]->Source, "old");
  TKxPlayOrder order;
  order.FromJson(R"({"Source":"web","Performer":"Anna","Song":{"SongNumber":"300"}})");
  order.OrdNo = 3;
  ASSERT_TRUE(TPlayOrderData::AddNew(data, order));
  list.clear();
  ASSERT_TRUE(TPlayOrderData::LoadAll(data, list));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2]->Performer, "Anna");
  EXPECT_NE(list[2]->ToJson().find(R"("Performer":"Anna")"), std::string::npos);
  EXPECT_EQ(list[0]->ToJson().find("Performer"), std::string::npos) << "unnamed orders read as before";
  SQLite::Database db(DataFile());
  // A new SQLite file has user_version 0 and kSchema does not set it, so the 1 was written by the
  // current code when it took over the file.
  EXPECT_EQ(db.execAndGet("pragma user_version").getInt(), 1);
}

TEST_F(PlayDatabase, TheFirstLayoutsStatementsStillWorkOnTheNewLayout) {
  TKxPlayOrder named;
  named.FromJson(R"({"Source":"web","Performer":"Ben","Song":{"SongNumber":"100"}})");
  named.OrdNo = 1;
  ASSERT_TRUE(TPlayOrderData::AddNew(data, named));
  {
    SQLite::Database db(DataFile(), SQLite::OPEN_READWRITE);
    // The tables already exist, so this must pass without altering them, just as the older program
    // would run it on start.
    db.exec(before_performers::kSchema);
    before_performers::Insert(db, "200", 2);
    EXPECT_EQ(before_performers::Load(db), (std::vector<std::string>{"100", "200"}));
  }
  // And back in this program, each keeps what it had.
  std::vector<std::unique_ptr<TKxPlayOrder>> list;
  ASSERT_TRUE(TPlayOrderData::LoadAll(data, list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->Performer, "Ben");
  // The older insert does not name the performer column, and the current code reads its row as
  // unnamed.
  EXPECT_EQ(list[1]->Performer, "");
}

TEST_F(PlayDatabase, HistoryReAddClearsTheStopTimeAndLoadsNewestStopFirst) {
  TKxPlayHistory first, second;
  first.SongNumber = "a";
  first.StartTime = EncodeDateTime({2026, 1, 1, 10, 0, 0, 0});
  second.SongNumber = "b";
  second.StartTime = EncodeDateTime({2026, 1, 1, 11, 0, 0, 0});
  // Both entries are stored without a stop time, as for songs still playing; Update adds the times
  // afterwards.
  ASSERT_TRUE(TPlayHistoryData::AddNew(data, first));
  ASSERT_TRUE(TPlayHistoryData::AddNew(data, second));
  first.StopTime = EncodeDateTime({2026, 1, 1, 10, 4, 0, 0});
  second.StopTime = EncodeDateTime({2026, 1, 1, 11, 4, 0, 0});
  EXPECT_TRUE(TPlayHistoryData::Update(data, first));
  EXPECT_TRUE(TPlayHistoryData::Update(data, second));
  std::vector<std::unique_ptr<TKxPlayHistory>> list;
  ASSERT_TRUE(TPlayHistoryData::LoadAll(data, list));
  ASSERT_EQ(list.size(), 2u);
  // b stopped at 11:04 and a at 10:04, so b comes first.
  EXPECT_EQ(list[0]->SongNumber, "b");
  EXPECT_EQ(list[1]->StopTime, first.StopTime);  // exact round trip

  // Restarting "b" empties its stop time: it now sorts after every stopped one.
  TKxPlayHistory again;
  again.SongNumber = "b";
  again.StartTime = EncodeDateTime({2026, 1, 2, 9, 0, 0, 0});
  // SongNumber identifies a history row, so adding "b" again replaces its entry instead of making
  // a third one.
  ASSERT_TRUE(TPlayHistoryData::AddNew(data, again));
  EXPECT_EQ(again.StopTime, 0.0);
  EXPECT_EQ(again.StartTime, EncodeDateTime({2026, 1, 2, 9, 0, 0, 0}));
  // The list is emptied by hand before each reload, so the checks do not depend on LoadAll
  // clearing it.
  list.clear();
  TPlayHistoryData::LoadAll(data, list);
  EXPECT_EQ(list[0]->SongNumber, "a");
  EXPECT_EQ(list[1]->SongNumber, "b");
  TKxPlayHistory unknown;
  unknown.SongNumber = "zz";
  // Update changes only an existing entry; for a song without one it answers false.
  EXPECT_FALSE(TPlayHistoryData::Update(data, unknown));
  EXPECT_TRUE(TPlayHistoryData::Clear(data));
  list.clear();
  TPlayHistoryData::LoadAll(data, list);
  EXPECT_TRUE(list.empty());
}

TEST_F(PlayDatabase, UnopenableFileFailsEveryOperationQuietly) {
  // SQLite does not create missing folders, so this path cannot be opened. Constructing the handle
  // still succeeds, and the failure appears as false from each call, without an exception.
  TKxData bad((dir_ / "no/such/dir/ikx.dat").string());
  std::vector<std::unique_ptr<TKxPlayOrder>> list;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(TPlayOrderData::LoadAll(bad, list));
  // Reading the captured text also ends the capture, so only the log of LoadAll is checked here.
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Error.TPlayOrderData.LoadAll: ", 0), 0u);
  EXPECT_FALSE(TPlayOrderData::Clear(bad));
  EXPECT_FALSE(TPlayHistoryData::Clear(bad));
}

}  // namespace
}  // namespace korvela
