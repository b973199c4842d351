/*
 * Keeps history lists in memory: TKxPlayHistoryDataList writes to the play database before
 * changing its items, while TKxPlayHistoryList fills itself from JSON.
 */
#include "queue/play_history_list.h"

namespace korvela {

int TCustomHistoryDataList::Find(const std::string& songNumber) const {
  for (int i = 0; i < Count(); ++i)
    if ((*this)[i].SongNumber == songNumber) return i;
  return -1;
}

void TKxPlayHistoryDataList::LoadFromData() { TPlayHistoryData::LoadAll(Data(), items_); }

bool TKxPlayHistoryDataList::Add(std::unique_ptr<TKxPlayHistory> history) {
  if (!TPlayHistoryData::AddNew(Data(), *history)) return false;
  // The earlier entry goes before the new one enters, so each added song appears once, as in the
  // table.
  const int earlier = Find(history->SongNumber);
  if (earlier >= 0) RemoveAt(earlier);
  return TCustomHistoryDataList::Add(std::move(history));
}

// The list is emptied only if the table was.
bool TKxPlayHistoryDataList::Clear() { return TPlayHistoryData::Clear(Data()) && TCustomHistoryDataList::Clear(); }

bool TKxPlayHistoryDataList::MarkStart(const std::string& songNumber) {
  if (songNumber.empty()) return false;
  auto history = std::make_unique<TKxPlayHistory>();
  history->SongNumber = songNumber;
  history->StartTime = Now();
  return Add(std::move(history));
}

bool TKxPlayHistoryDataList::MarkStop(const std::string& songNumber) {
  const int index = Find(songNumber);
  if (index < 0) return false;
  TKxPlayHistory& history = (*this)[index];
  // Set on the object first, because Update writes both times from it.
  history.StopTime = Now();
  return TPlayHistoryData::Update(Data(), history);
}

bool TKxPlayHistoryList::Add(const std::string& json) {
  TKxPlayHistories batch = PlayHistoriesFromJson(json);
  std::vector<const TKxPlayHistory*> added;
  for (auto& history : batch) {
    // Taken before the move, which leaves `history` null.
    added.push_back(history.get());
    TCustomHistoryDataList::Add(std::move(history));
  }
  if (AfterListBatchAdd) AfterListBatchAdd(added);
  return true;
}

}  // namespace korvela
