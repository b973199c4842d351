#pragma once

#include <functional>
#include <string>
#include <vector>

#include "queue/performer_rotation.h"
#include "queue/kx_list.h"

namespace korvela {

class TCustomPlayOrderDataList : public TKxDataList<TKxPlayOrder, int32_t> {
 public:
  using TKxDataList::TKxDataList;
  int Find(const int32_t& orderId) const override;
};

// The queue as stored: every change goes to the database first and reaches
// memory only when the database took it (a jump by index excepted).
class TKxPlayOrderDataList : public TCustomPlayOrderDataList {
 public:
  using TCustomPlayOrderDataList::Move;
  using TCustomPlayOrderDataList::TCustomPlayOrderDataList;

  bool Add(std::unique_ptr<TKxPlayOrder> order) override;
  bool Delete(const int32_t& orderId) override;
  bool Clear() override;
  bool Move(const int32_t& orderId, TMoveDirection direction) override;
  bool Move(const int32_t& orderId, int newIndex) override;
  // A batch is stored in one transaction, each order still song first.
  bool AddRange(TItems orders) override;

 protected:
  void LoadFromData() override;
};

// The queue the player plays from: selection, play-list and sequence modes, the
// next and previous order, and the announcement of what plays and what follows.
class TKxPlayOrderList : public TKxPlayOrderDataList {
 public:
  TKxPlayOrderList(const std::string& dataFile, TPlayListMode defaultPlayListMode);

  using TKxPlayOrderDataList::Add;
  using TKxPlayOrderDataList::Clear;
  using TKxPlayOrderDataList::Delete;

  // Adds the orders of a JSON array text after the last one. Throws PlayJsonError
  // (adding nothing) when the text is not a JSON array.
  bool Add(const std::string& json);
  // Deletes the orders named in a ","-separated id text.
  bool Delete(const std::string& ids);
  bool Clear() override;

  void DoNext();
  // Selects the next order as DoNext does, but the selected one is not taken as
  // played: in KTV mode it stays in the queue. False when there is no other order.
  bool SkipToNext();
  // The orders that will play after the selected one, nearest first, as far as the
  // sequence lets them be known (at most `count`): none in random play or when the
  // one order repeats, the next alone when taking turns.
  std::vector<TKxPlayOrder*> Upcoming(int count);
  void DoPrevious();
  void DoCurrent();
  void TurnSequency();

  TPlayListMode PlayListMode() const { return FPlayListMode; }
  void SetPlayListMode(TPlayListMode value);
  TPlaySequency Sequency() const { return FSequency; }
  void SetSequency(TPlaySequency value);
  int Selected() const { return FSelected; }
  void SetSelected(int index);
  int32_t SelectedId() const;
  void SetSelectedId(int32_t orderId);
  TKxPlayOrder* SelectedItem();
  // Song numbers of all orders in list order, joined by ",".
  std::string SongNumbers() const;
  std::string GetSongNumber(int32_t orderId) const;

  std::function<void(TPlaySequency)> OnSequencyChanged;
  std::function<void(const TPlayTitle& nowPlay, const TPlayTitle& nextPlay)> OnAnnouncementChanged;
  std::function<void(TKxPlayOrder&)> BeforeSelect;
  std::function<void(TKxPlayOrder&)> AfterSelect;
  std::function<void(int32_t orderId, const std::string& songNumber)> OnSelectChanged;
  std::function<void(TKxPlayOrder&)> BeforeUnSelect;
  std::function<void(int32_t orderId, const std::string& songNumber)> AfterPlayed;

 protected:
  void Moved(int curIndex, int newIndex) override;

 private:
  int NextIndex() const;
  int RandomIndex() const;
  int RotationIndex() const;
  void UnSelect();
  void Announce();

  TPlayListMode FPlayListMode;
  TPlaySequency FSequency = TPlaySequency::pmQueue;
  int FSelected = -1;
  TPerformerRotation rotation_;
};

}  // namespace korvela
