#pragma once

#include <string>

#include "queue/kx_list.h"

namespace korvela {

class TCustomHistoryDataList : public TKxDataList<TKxPlayHistory, std::string> {
 public:
  using TKxDataList::TKxDataList;
  int Find(const std::string& songNumber) const override;
};

// The history as stored: a song appears once, at the end after it last started.
class TKxPlayHistoryDataList : public TCustomHistoryDataList {
 public:
  using TCustomHistoryDataList::Add;
  using TCustomHistoryDataList::TCustomHistoryDataList;

  bool Add(std::unique_ptr<TKxPlayHistory> history) override;
  bool Clear() override;
  // A song started now; false for an empty song number.
  bool MarkStart(const std::string& songNumber);
  // The song's history stopped now; false when it has none in the list.
  bool MarkStop(const std::string& songNumber);

 protected:
  void LoadFromData() override;
};

class TKxPlayHistoryList : public TKxPlayHistoryDataList {
 public:
  using TKxPlayHistoryDataList::Add;
  using TKxPlayHistoryDataList::TKxPlayHistoryDataList;

  // Appends the histories of a JSON array text to the list in memory only.
  // Throws PlayJsonError (adding nothing) when the text is not a JSON array.
  bool Add(const std::string& json);
};

}  // namespace korvela
