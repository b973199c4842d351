#pragma once

#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "queue/play_objects.h"

namespace korvela {

// The play database: a file in the user's data folder holding the queue, the history
// and the songs they refer to. Every operation opens its own connection and
// closes it at the end; a missing file or table is created on first use.
class TKxData {
 public:
  explicit TKxData(std::string dataFile);
  virtual ~TKxData() = default;

  const std::string& DataFile() const { return FDataFile; }
  const std::filesystem::path& FullPath() const { return fullPath_; }

  // A new connection with the tables in place (throws SQLite::Exception).
  std::unique_ptr<SQLite::Database> Open() const;

 private:
  std::string FDataFile;
  std::filesystem::path fullPath_;
};

class TSongData : public TKxData {
 public:
  using TKxData::TKxData;
  bool AddNew(const TKxSong& song);
};

// Statements on the queue; the data object names the file.
namespace TPlayOrderData {
// Appends the rows in queue order; false on an error (rows read so far stay).
bool LoadAll(const TKxData& data, std::vector<std::unique_ptr<TKxPlayOrder>>& list);
// Stores the song, then the order, which receives OrderId, OrdNo and Source.
bool AddNew(const TKxData& data, TKxPlayOrder& order);
// The same for a batch in one transaction; each order keeps its own outcome.
std::vector<bool> AddNewBatch(const TKxData& data, const std::vector<TKxPlayOrder*>& orders);
bool Delete(const TKxData& data, int32_t orderId);
bool Clear(const TKxData& data);
bool MoveTo(const TKxData& data, int32_t orderId, int32_t newIndex);
bool MoveFirst(const TKxData& data, int32_t orderId);
bool MoveLast(const TKxData& data, int32_t orderId);
bool MoveUp(const TKxData& data, int32_t orderId);
bool MoveDown(const TKxData& data, int32_t orderId);
}  // namespace TPlayOrderData

// Statements on the history.
namespace TPlayHistoryData {
bool LoadAll(const TKxData& data, std::vector<std::unique_ptr<TKxPlayHistory>>& list);
// Adds or restarts the history of a song (its stop time becomes empty) and
// refreshes the object from the stored row.
bool AddNew(const TKxData& data, TKxPlayHistory& history);
bool Update(const TKxData& data, const TKxPlayHistory& history);
bool Clear(const TKxData& data);
}  // namespace TPlayHistoryData

// The key each song was last sung in where that is not its own, in semitones: a
// song without a row is sung in its own key. Its own table, which the queue's
// statements never touch.
namespace TSongKeyData {
// The song's stored key; 0 when none is stored, or on an error.
int32_t Load(const TKxData& data, const std::string& songNumber);
// Stores the song's key; 0 removes its row.
bool Save(const TKxData& data, const std::string& songNumber, int32_t semitones);
}  // namespace TSongKeyData

}  // namespace korvela
