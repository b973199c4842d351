/*
 * Keeps the queue, the play history, the songs and the sung keys in one SQLite file. Operations
 * open a connection through TKxData::Open, which creates tables that are absent and upgrades the
 * layout before it hands the connection out. They then bind named values and turn an exception
 * into false or 0. Orders and histories hold only a song number, so their loads join MySongs, and
 * ReadSong relies on both selects putting the song columns at the same positions. Moving an order
 * takes two steps: read its group and OrdNo, then renumber the group with one update.
 */
#include "queue/play_database.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "platform/debug_log.h"
#include "platform/folders.h"

namespace korvela {
namespace {

// Column types chosen so the statements' rules hold: songs and histories are keyed
// by song number (so "replace into" replaces), order ids are row ids that are never
// handed out twice, and date-times are day counts that read back exactly and sort
// in time order.
constexpr const char* kSchema =
    "create table if not exists MySongs (SongNumber text primary key, SongName text, Version text,"
    " SingerName text, LanguageName text, PublishDate real, Description text, Duration integer, Tag text,"
    " MtvStyle text, MusicStyle text, Feeling text, Years text, FileUrl text, Key text,"
    " VoiceChannel integer, AdUrl text);"
    "create table if not exists PlayOrders (OrderId integer primary key autoincrement, SongNumber text,"
    " GroupId integer not null default 0, OrdNo integer, Source text);"
    "create table if not exists PlayGroups (GroupId integer primary key, GroupName text, OrdNo integer);"
    "create table if not exists PlayHistories (SongNumber text primary key, StartTime real, StopTime real);"
    "create table if not exists SongKeys (SongNumber text primary key, Semitones integer not null);";

constexpr const char* kKeyLoad = "select Semitones from SongKeys where SongNumber=:SongNumber;";
constexpr const char* kKeyStore = "replace into SongKeys (SongNumber,Semitones) values (:SongNumber,:Semitones);";
constexpr const char* kKeyRemove = "delete from SongKeys where SongNumber=:SongNumber;";

// The layout's version (PRAGMA user_version): 0 as first made; 1 adds
// PlayOrders.Performer. A program that knows only version 0 still reads and
// writes a version-1 file: its statements name their columns.
constexpr int kLayoutVersion = 1;

// Replacing deletes the song's earlier row and inserts a new one, so a column left out here would
// become null rather than keep its old value. A new song column needs its name here, in the table
// and in StoreSong.
constexpr const char* kSongUpsert =
    "replace into MySongs (SongNumber,SongName,Version,SingerName,LanguageName,PublishDate,Description,"
    "Duration,Tag,MtvStyle,MusicStyle,Feeling,Years,FileUrl,Key,VoiceChannel,AdUrl) values (:SongNumber,"
    ":SongName,:Version,:SingerName,:LanguageName,:PublishDate,:Description,:Duration,:Tag,:MtvStyle,"
    ":MusicStyle,:Feeling,:Years,:FileUrl,:Key,:VoiceChannel,:AdUrl);";

// The readers take columns by position: the order's own at 0 to 2, the song at 3 to 18, AdUrl at
// 19 and Performer at 22, so new columns belong at the end. The left joins keep an order whose
// song or group has no row. Without a group row g.OrdNo is null, and such orders sort among
// themselves by p.OrdNo alone.
constexpr const char* kOrderLoad =
    "select p.OrderId,p.OrdNo,p.Source,s.SongNumber,s.SongName,s.SingerName,s.LanguageName,s.Version,"
    "s.Description,s.PublishDate,s.Duration,s.Tag,s.MtvStyle,s.MusicStyle,s.Feeling,s.Years,s.FileUrl,s.Key,"
    "s.VoiceChannel,s.AdUrl,g.GroupId,g.GroupName,p.Performer from PlayOrders p left join MySongs s on "
    "s.SongNumber=p.SongNumber left join PlayGroups g on g.GroupId=p.GroupId order by g.OrdNo,p.OrdNo";
constexpr const char* kOrderInsert =
    "insert into PlayOrders (SongNumber,GroupId,OrdNo,Source,Performer) values (:SongNumber,:GroupId,:OrdNo,:Source,"
    ":Performer);";
// last_insert_rowid() belongs to the connection, so this has to run on the one that made the
// insert, before it inserts anything else.
constexpr const char* kOrderInserted =
    "select p.OrderId,p.OrdNo,p.Source from PlayOrders p where p.OrderId=last_insert_rowid();";
constexpr const char* kOrderDelete = "delete from PlayOrders where OrderId=:OrderId;";
// Leaves MySongs alone, because histories join the same song rows.
constexpr const char* kOrderClear = "delete from PlayOrders";
// NewIndex counts from 0 and serves as the offset of a one-row limit, which turns an index into an
// OrdNo: with OrdNo 1 to 5, index 3 gives 4.
constexpr const char* kJumpTarget =
    "select GroupId,OrdNo, (select OrdNo from PlayOrders order by OrdNo limit :NewIndex,1) as NewOrdNo from "
    "PlayOrders where OrderId=:OrderId;";
// Closes the gap the order leaves and opens one at its new place. Moving OrdNo 2 to 4 turns 3 into
// 2 and 4 into 3, while 1 and 5 keep their numbers. One statement does it all, because each row's
// case looks at the value from before the update.
constexpr const char* kJumpDown =
    "update PlayOrders set OrdNo=case when OrdNo=:OrdNo then :NewOrdNo when OrdNo>:OrdNo and "
    "OrdNo<=:NewOrdNo then OrdNo-1 else OrdNo end where GroupId=:GroupId";
// The mirror image of kJumpDown: moving OrdNo 4 to 2 turns 2 into 3 and 3 into 4.
constexpr const char* kJumpUp =
    "update PlayOrders set OrdNo=case when OrdNo=:OrdNo then :NewOrdNo when OrdNo<:OrdNo and "
    "OrdNo>=:NewOrdNo then OrdNo+1 else OrdNo end where GroupId=:GroupId";
constexpr const char* kPosition = "select GroupId,OrdNo from PlayOrders where OrderId=:OrderId;";
// With OrdNo 3 going to the top, 1 and 2 become 2 and 3, and 3 becomes 1; later orders are
// untouched.
constexpr const char* kToTop =
    "update PlayOrders set OrdNo=case when OrdNo<:OrdNo then OrdNo+1 when OrdNo=:OrdNo then 1 else OrdNo end "
    "where GroupId=:GroupId";
// :OrderId stands here twice but is one parameter, so a single bind fills both places. The maximum
// is taken within the order's own group.
constexpr const char* kPositionAndMax =
    "select GroupId,OrdNo,(select Max(OrdNo) from PlayOrders where GroupId=(select GroupId from PlayOrders "
    "where OrderId=:OrderId)) as MaxOrdNo from PlayOrders where OrderId=:OrderId;";
// With five orders and OrdNo 2 going last, 3, 4 and 5 become 2, 3 and 4, and 2 becomes 5.
constexpr const char* kToBottom =
    "update PlayOrders set OrdNo=case when OrdNo>:OrdNo then OrdNo-1 when OrdNo=:OrdNo then :MaxOrdNo else "
    "OrdNo end where GroupId=:GroupId";
// Swaps two neighbours: for OrdNo 3, 3 becomes 2 and 2 becomes 3 in the same statement, so no
// third value is needed to hold one of them.
constexpr const char* kOneUp =
    "update PlayOrders set OrdNo=case OrdNo when :OrdNo then :OrdNo-1 when :OrdNo-1 then :OrdNo else OrdNo "
    "end where GroupId=:GroupId";
constexpr const char* kOneDown =
    "update PlayOrders set OrdNo=case OrdNo when :OrdNo then :OrdNo+1 when :OrdNo+1 then :OrdNo else OrdNo "
    "end where GroupId=:GroupId";

// SQLite sorts null below every number, so in descending order a history that has not been stopped
// comes after those that have, and StartTime decides among the unstopped. Positions 3 to 18 must
// match kOrderLoad, since ReadSong reads both.
constexpr const char* kHistoryLoad =
    "select h.SongNumber,h.StartTime,h.StopTime,s.SongNumber,s.SongName,s.SingerName,s.LanguageName,"
    "s.Version,s.Description,s.PublishDate,s.Duration,s.Tag,s.MtvStyle,s.MusicStyle,s.Feeling,s.Years,"
    "s.FileUrl,s.Key,s.VoiceChannel from PlayHistories h left join MySongs s on s.SongNumber=h.SongNumber "
    "order by h.StopTime desc, h.StartTime desc";
// StopTime is not named, so replacing an earlier row of the same song empties it, and each song
// keeps a single history row.
constexpr const char* kHistoryReplace =
    "replace into PlayHistories (SongNumber,StartTime) values (:SongNumber,:StartTime);";
constexpr const char* kHistoryReread =
    "select h.SongNumber,h.StartTime,h.StopTime,s.SongNumber,s.SongName,s.SingerName,s.LanguageName,"
    "s.Version,s.Description,s.PublishDate,s.Duration,s.Tag,s.MtvStyle,s.MusicStyle,s.Feeling,s.Years,"
    "s.FileUrl,s.Key,s.VoiceChannel from PlayHistories h left join MySongs s on s.SongNumber=h.SongNumber "
    "where h.SongNumber=:SongNumber";
constexpr const char* kHistoryUpdate =
    "update PlayHistories Set StartTime=:StartTime, StopTime=:StopTime where SongNumber=:SongNumber;";
constexpr const char* kHistoryClear = "delete from PlayHistories;";

bool StoreSong(SQLite::Database& db, const TKxSong& song) {
  SQLite::Statement q(db, kSongUpsert);
  const TKxSongFile& file = song.SongFile();
  q.bind(":SongNumber", song.SongNumber);
  q.bind(":SongName", song.SongName);
  q.bind(":Version", song.Version);
  q.bind(":SingerName", song.SingerName);
  q.bind(":LanguageName", song.LanguageName);
  q.bind(":PublishDate", song.PublishDate);
  q.bind(":Description", song.Description);
  q.bind(":Duration", song.Duration);
  q.bind(":Tag", song.Tag);
  q.bind(":MtvStyle", song.MtvStyle);
  q.bind(":MusicStyle", song.MusicStyle);
  q.bind(":Feeling", song.Feeling);
  q.bind(":Years", song.Years);
  q.bind(":FileUrl", file.FileUrl());
  q.bind(":Key", file.Key);
  q.bind(":VoiceChannel", file.VoiceChannel);
  q.bind(":AdUrl", file.AdUrl);
  return q.exec() >= 1;
}

// Brings a file of an older layout up to this one, once; "begin immediate" makes a
// second connection doing the same wait, then find the work done.
void UpgradeLayout(SQLite::Database& db) {
  // Nearly every open ends here, without asking for a write lock. A newly created file does not:
  // its user_version is 0 and kSchema makes PlayOrders without Performer, so new files get the
  // column by the same route as old ones.
  if (db.execAndGet("pragma user_version").getInt() >= kLayoutVersion) return;
  db.exec("begin immediate");
  try {
    // Looks again now that the write lock is held, since another connection may have finished the
    // upgrade between the first look and the lock.
    if (db.execAndGet("pragma user_version").getInt() < 1) {
      bool named = false;
      SQLite::Statement columns(db, "pragma table_info(PlayOrders)");
      while (columns.executeStep()) named = named || columns.getColumn(1).getString() == "Performer";
      // SQLite refuses to add a column that exists, so a file that has Performer but still says
      // version 0 only gets its number raised.
      if (!named) db.exec("alter table PlayOrders add column Performer text");
    }
    db.exec("pragma user_version=" + std::to_string(kLayoutVersion));
    db.exec("commit");
  } catch (...) {
    // Rethrowing makes Open fail, so no caller gets a connection on which the statements naming
    // Performer could not be prepared.
    db.exec("rollback");
    throw;
  }
}

// Inserts the order into group 0 and copies the stored OrderId, OrdNo and Source back into the
// object. The OrdNo is the caller's; nothing here works out the next free one.
bool InsertOrder(SQLite::Database& db, TKxPlayOrder& order) {
  SQLite::Statement insert(db, kOrderInsert);
  insert.bind(":SongNumber", order.SongNumber());
  insert.bind(":GroupId", 0);
  insert.bind(":OrdNo", order.OrdNo);
  insert.bind(":Source", order.Source);
  insert.bind(":Performer", order.Performer);
  insert.exec();
  SQLite::Statement select(db, kOrderInserted);
  if (select.executeStep()) {
    order.OrderId = select.getColumn(0).getInt();
    order.OrdNo = select.getColumn(1).getInt();
    order.Source = select.getColumn(2).getString();
  }
  return true;
}

// The song columns shared by the order and history loads: SongNumber at 3 through
// VoiceChannel at 18.
void ReadSong(SQLite::Statement& q, TKxSong& song) {
  // A null column reads as an empty string or 0, so an order whose song has no row still loads,
  // with a blank song.
  song.SongNumber = q.getColumn(3).getString();
  song.SongName = q.getColumn(4).getString();
  song.SingerName = q.getColumn(5).getString();
  song.LanguageName = q.getColumn(6).getString();
  song.Version = q.getColumn(7).getString();
  song.Description = q.getColumn(8).getString();
  song.PublishDate = q.getColumn(9).getDouble();
  song.Duration = q.getColumn(10).getInt();
  song.Tag = q.getColumn(11).getString();
  song.MtvStyle = q.getColumn(12).getString();
  song.MusicStyle = q.getColumn(13).getString();
  song.Feeling = q.getColumn(14).getString();
  song.Years = q.getColumn(15).getString();
  song.SongFile().SetFileUrl(q.getColumn(16).getString());
  song.SongFile().Key = q.getColumn(17).getString();
  song.SongFile().VoiceChannel = q.getColumn(18).getInt();
}

void ReadHistory(SQLite::Statement& q, TKxPlayHistory& h) {
  ReadSong(q, h.Song());
  // The history's own number comes last on purpose: when the song has no row, ReadSong has just
  // set the song's number to empty, and this puts the right one back.
  h.SongNumber = q.getColumn(0).getString();
  h.Song().SongNumber = h.SongNumber;
  h.StartTime = q.getColumn(1).getDouble();
  h.StopTime = q.getColumn(2).getDouble();
}

// Runs one update with :OrdNo, :GroupId and any extra named values bound.
int RunUpdate(SQLite::Database& db, const char* sql, int32_t groupId, int32_t ordNo, const char* extraName = nullptr,
              int32_t extraValue = 0) {
  // The case updates match every row of the group, so the result is the size of the group and not
  // the number of orders that changed place.
  SQLite::Statement q(db, sql);
  q.bind(":OrdNo", ordNo);
  q.bind(":GroupId", groupId);
  if (extraName != nullptr) q.bind(extraName, extraValue);
  return q.exec();
}

// Finds an order's group and position with `sql`; false when the id is unknown.
bool ReadPosition(SQLite::Statement& q, int32_t orderId, int32_t& groupId, int32_t& ordNo) {
  // Leaves the statement standing on its row, so a caller may read further columns, but must do so
  // before resetting it.
  q.bind(":OrderId", orderId);
  if (!q.executeStep()) return false;
  groupId = q.getColumn(0).getInt();
  ordNo = q.getColumn(1).getInt();
  return true;
}

// Runs `fn` and turns an exception, SQLite's included, into false without logging it. The caller
// cannot tell an error from an ordinary false, such as an unknown order id.
template <typename Fn>
bool Quietly(Fn&& fn) {
  try {
    return fn();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// A bare name is the user's own file: each user of an installed copy keeps their queue and history.
TKxData::TKxData(std::string dataFile) : FDataFile(std::move(dataFile)), fullPath_(UserDataFolder() / FDataFile) {}

// The caller owns the connection, and it closes when the pointer goes. Statements must be declared
// after it so that they are destroyed first.
std::unique_ptr<SQLite::Database> TKxData::Open() const {
  // The user's data folder is made on first use; a folder named in full must exist.
  if (!std::filesystem::path(FDataFile).is_absolute()) MakeFolders(fullPath_.parent_path());
  auto db = std::make_unique<SQLite::Database>(fullPath_.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  // Waits up to five seconds for another connection's lock. It is set before the tables and the
  // upgrade, because those may need to wait too.
  db->setBusyTimeout(5000);
  db->exec(kSchema);
  UpgradeLayout(*db);
  return db;
}

bool TSongData::AddNew(const TKxSong& song) {
  try {
    return StoreSong(*Open(), song);
  } catch (const std::exception& e) {
    DebugLog(std::string("Error.TSongData.AddNew: ") + e.what());
    return false;
  }
}

namespace TPlayOrderData {

bool LoadAll(const TKxData& data, std::vector<std::unique_ptr<TKxPlayOrder>>& list) {
  try {
    auto db = data.Open();
    SQLite::Statement q(*db, kOrderLoad);
    while (q.executeStep()) {
      auto order = std::make_unique<TKxPlayOrder>();
      order->OrderId = q.getColumn(0).getInt();
      order->OrdNo = q.getColumn(1).getInt();
      order->Source = q.getColumn(2).getString();
      // Rows stored before the column was added hold null here and give an empty performer.
      order->Performer = q.getColumn(22).getString();
      ReadSong(q, order->Song());
      order->SongFile().AdUrl = q.getColumn(19).getString();
      list.push_back(std::move(order));
    }
    return true;
  } catch (const std::exception& e) {
    DebugLog(std::string("Error.TPlayOrderData.LoadAll: ") + e.what());
    return false;
  }
}

bool AddNew(const TKxData& data, TKxPlayOrder& order) {
  // The song is committed on a connection of its own before the order is tried, so a failed order
  // insert leaves the song stored.
  if (!TSongData(data.DataFile()).AddNew(order.Song())) return false;
  try {
    return InsertOrder(*data.Open(), order);
  } catch (const std::exception& e) {
    DebugLog(std::string("Error.TPlayOrderData.AddNew: ") + e.what());
    return false;
  }
}

std::vector<bool> AddNewBatch(const TKxData& data, const std::vector<TKxPlayOrder*>& orders) {
  std::vector<bool> added(orders.size(), false);
  if (orders.empty()) return added;
  try {
    auto db = data.Open();
    SQLite::Transaction transaction(*db);
    for (size_t i = 0; i < orders.size(); ++i) {
      // Each order in its own savepoint: one that fails leaves the others in.
      db->exec("savepoint kx_order");
      try {
        StoreSong(*db, orders[i]->Song());
      } catch (const std::exception& e) {
        DebugLog(std::string("Error.TSongData.AddNew: ") + e.what());
        // Rolling back to a savepoint undoes its work but leaves it open; the release closes it,
        // so the next order starts at the same level.
        db->exec("rollback to kx_order; release kx_order");
        continue;
      }
      try {
        added[i] = InsertOrder(*db, *orders[i]);
        db->exec("release kx_order");
      } catch (const std::exception& e) {
        DebugLog(std::string("Error.TPlayOrderData.AddNew: ") + e.what());
        db->exec("rollback to kx_order; release kx_order");
      }
    }
    transaction.commit();
  } catch (const std::exception& e) {
    DebugLog(std::string("Error.TPlayOrderData.AddNew: ") + e.what());
    // If the commit fails, none of the batch was stored, so orders already marked as added go back
    // to false.
    std::fill(added.begin(), added.end(), false);
  }
  return added;
}

bool Delete(const TKxData& data, int32_t orderId) {
  return Quietly([&] {
    auto db = data.Open();
    SQLite::Statement q(*db, kOrderDelete);
    q.bind(":OrderId", orderId);
    // An unknown id deletes nothing and gives false. The remaining orders keep their OrdNo.
    return q.exec() > 0;
  });
}

bool Clear(const TKxData& data) {
  return Quietly([&] {
    data.Open()->exec(kOrderClear);
    return true;
  });
}

bool MoveTo(const TKxData& data, int32_t orderId, int32_t newIndex) {
  return Quietly([&] {
    auto db = data.Open();
    SQLite::Statement target(*db, kJumpTarget);
    target.bind(":NewIndex", newIndex);
    int32_t groupId = 0, ordNo = 0;
    if (!ReadPosition(target, orderId, groupId, ordNo)) return false;
    // Past the end the rank has no order: position 0, the top.
    const int32_t newOrdNo = target.getColumn(2).getInt();
    // Ends the read before the update starts. The new position was copied out first because a
    // reset statement no longer has a row.
    target.reset();
    // Moving to its present place takes the kJumpUp branch, where no other row falls in the range
    // and the order gets its own number again.
    return RunUpdate(*db, ordNo < newOrdNo ? kJumpDown : kJumpUp, groupId, ordNo, ":NewOrdNo", newOrdNo) > 0;
  });
}

// Reads the order's place, then runs one update on its group.
static bool MoveAt(const TKxData& data, int32_t orderId, const char* sql) {
  return Quietly([&] {
    auto db = data.Open();
    SQLite::Statement pos(*db, kPosition);
    int32_t groupId = 0, ordNo = 0;
    if (!ReadPosition(pos, orderId, groupId, ordNo)) return false;
    pos.reset();
    return RunUpdate(*db, sql, groupId, ordNo) > 0;
  });
}

bool MoveFirst(const TKxData& data, int32_t orderId) { return MoveAt(data, orderId, kToTop); }

bool MoveLast(const TKxData& data, int32_t orderId) {
  return Quietly([&] {
    auto db = data.Open();
    SQLite::Statement pos(*db, kPositionAndMax);
    int32_t groupId = 0, ordNo = 0;
    if (!ReadPosition(pos, orderId, groupId, ordNo)) return false;
    const int32_t maxOrdNo = pos.getColumn(2).getInt();
    pos.reset();
    return RunUpdate(*db, kToBottom, groupId, ordNo, ":MaxOrdNo", maxOrdNo) > 0;
  });
}

bool MoveUp(const TKxData& data, int32_t orderId) { return MoveAt(data, orderId, kOneUp); }
bool MoveDown(const TKxData& data, int32_t orderId) { return MoveAt(data, orderId, kOneDown); }

}  // namespace TPlayOrderData

namespace TPlayHistoryData {

bool LoadAll(const TKxData& data, std::vector<std::unique_ptr<TKxPlayHistory>>& list) {
  return Quietly([&] {
    auto db = data.Open();
    SQLite::Statement q(*db, kHistoryLoad);
    while (q.executeStep()) {
      auto h = std::make_unique<TKxPlayHistory>();
      ReadHistory(q, *h);
      list.push_back(std::move(h));
    }
    return true;
  });
}

bool AddNew(const TKxData& data, TKxPlayHistory& history) {
  return Quietly([&] {
    auto db = data.Open();
    SQLite::Statement replace(*db, kHistoryReplace);
    replace.bind(":SongNumber", history.SongNumber);
    replace.bind(":StartTime", history.StartTime);
    if (replace.exec() < 1) return false;
    // Reads the row back so the object also gets the song's details and the emptied stop time,
    // which reads as 0.
    SQLite::Statement reread(*db, kHistoryReread);
    reread.bind(":SongNumber", history.SongNumber);
    if (reread.executeStep()) ReadHistory(reread, history);
    return true;
  });
}

bool Update(const TKxData& data, const TKxPlayHistory& history) {
  return Quietly([&] {
    auto db = data.Open();
    SQLite::Statement q(*db, kHistoryUpdate);
    q.bind(":StartTime", history.StartTime);
    q.bind(":StopTime", history.StopTime);
    q.bind(":SongNumber", history.SongNumber);
    return q.exec() > 0;
  });
}

bool Clear(const TKxData& data) {
  return Quietly([&] {
    data.Open()->exec(kHistoryClear);
    return true;
  });
}

}  // namespace TPlayHistoryData

namespace TSongKeyData {

int32_t Load(const TKxData& data, const std::string& songNumber) {
  try {
    auto db = data.Open();
    SQLite::Statement q(*db, kKeyLoad);
    q.bind(":SongNumber", songNumber);
    return q.executeStep() ? q.getColumn(0).getInt() : 0;
  } catch (const std::exception& e) {
    DebugLog(std::string("Error.TSongKeyData.Load: ") + e.what());
    return 0;
  }
}

bool Save(const TKxData& data, const std::string& songNumber, int32_t semitones) {
  try {
    auto db = data.Open();
    // A song in its own key is represented by having no row, so 0 deletes instead of storing a
    // zero. Deleting a row that was never there also counts as success.
    SQLite::Statement q(*db, semitones == 0 ? kKeyRemove : kKeyStore);
    q.bind(":SongNumber", songNumber);
    // The delete statement has no :Semitones, and binding a name it lacks would throw.
    if (semitones != 0) q.bind(":Semitones", semitones);
    q.exec();
    return true;
  } catch (const std::exception& e) {
    DebugLog(std::string("Error.TSongKeyData.Save: ") + e.what());
    return false;
  }
}

}  // namespace TSongKeyData

}  // namespace korvela
