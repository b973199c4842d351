/*
 * Keeps the play queue in the database and in memory together and decides which order plays next.
 * The stored layer writes a change through TPlayOrderData and then repeats it in memory. The
 * playing layer adds the selection, an index that must be corrected when orders before it go or
 * move. Selecting runs through SetSelected, which calls the handlers around the change and ends by
 * announcing what plays and what follows. NextIndex works out the following order for DoNext,
 * SkipToNext, Upcoming and the announcement.
 */
#include "queue/play_order_list.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <sstream>

#include "platform/int_text.h"
#include "state/setting_value.h"

namespace korvela {

// ---- stored queue -----------------------------------------------------------

int TCustomPlayOrderDataList::Find(const int32_t& orderId) const {
  for (int i = 0; i < Count(); ++i)
    if ((*this)[i].OrderId == orderId) return i;
  return -1;
}

void TKxPlayOrderDataList::LoadFromData() { TPlayOrderData::LoadAll(Data(), items_); }

bool TKxPlayOrderDataList::Add(std::unique_ptr<TKxPlayOrder> order) {
  // The database needs the order before the move below, which leaves this pointer empty.
  if (!TPlayOrderData::AddNew(Data(), *order)) return false;
  return TCustomPlayOrderDataList::Add(std::move(order));
}

bool TKxPlayOrderDataList::AddRange(TItems orders) {
  std::vector<TKxPlayOrder*> raw;
  for (const auto& o : orders) raw.push_back(o.get());
  const std::vector<bool> stored = TPlayOrderData::AddNewBatch(Data(), raw);
  std::vector<const TKxPlayOrder*> added;
  for (size_t i = 0; i < orders.size(); ++i) {
    if (!stored[i]) continue;
    // The raw pointer is taken before the move empties orders[i]. Moving a unique_ptr leaves the
    // object where it is, so the handler below gets pointers to the orders now in the list.
    added.push_back(orders[i].get());
    TCustomPlayOrderDataList::Add(std::move(orders[i]));
  }
  if (AfterListBatchAdd) AfterListBatchAdd(added);
  return added.size() == orders.size();
}

bool TKxPlayOrderDataList::Delete(const int32_t& orderId) {
  // The && keeps memory untouched when the database refuses the deletion.
  return TPlayOrderData::Delete(Data(), orderId) && TCustomPlayOrderDataList::Delete(orderId);
}

bool TKxPlayOrderDataList::Clear() { return TPlayOrderData::Clear(Data()) && TCustomPlayOrderDataList::Clear(); }

bool TKxPlayOrderDataList::Move(const int32_t& orderId, TMoveDirection direction) {
  bool stored = false;
  switch (direction) {
    case TMoveDirection::mdFirst: stored = TPlayOrderData::MoveFirst(Data(), orderId); break;
    case TMoveDirection::mdLast: stored = TPlayOrderData::MoveLast(Data(), orderId); break;
    case TMoveDirection::mdUp: stored = TPlayOrderData::MoveUp(Data(), orderId); break;
    case TMoveDirection::mdDown: stored = TPlayOrderData::MoveDown(Data(), orderId); break;
  }
  if (stored) TCustomPlayOrderDataList::Move(orderId, direction);
  return stored;
}

bool TKxPlayOrderDataList::Move(const int32_t& orderId, int newIndex) {
  const bool stored = TPlayOrderData::MoveTo(Data(), orderId, newIndex);
  TCustomPlayOrderDataList::Move(orderId, newIndex);
  return stored;
}

// ---- the playing queue ------------------------------------------------------

TKxPlayOrderList::TKxPlayOrderList(const std::string& dataFile, TPlayListMode defaultPlayListMode)
    : TKxPlayOrderDataList(dataFile), FPlayListMode(defaultPlayListMode) {}

bool TKxPlayOrderList::Add(const std::string& json) {
  TKxPlayOrders batch = PlayOrdersFromJson(json);
  int32_t last = 0;
  // New orders number on from the highest OrdNo, not from the count, so gaps left by deletions
  // cause no clash: with 1, 2 and 5 in the list, a batch of two gets 6 and 7, whatever numbers its
  // text carried.
  for (int i = 0; i < Count(); ++i) last = std::max(last, (*this)[i].OrdNo);
  for (auto& order : batch) order->OrdNo = ++last;
  const bool all = AddRange(std::move(batch));
  Announce();
  return all;
}

bool TKxPlayOrderList::Delete(const std::string& ids) {
  std::vector<int32_t> list;
  std::stringstream text(ids);
  std::string item;
  while (std::getline(text, item, ','))
    if (auto id = ParseInt32(item, TIntText::PlusAndBlanks)) list.push_back(*id);
  // The selection follows the selected order. Deleting it stops it and leaves the
  // selection just before its place, so DoNext picks the order that followed it;
  // every deleted order before it moves it one place up.
  const int s = FSelected;
  // Index and pointer are taken now because UnSelect resets FSelected to -1 and the deletions
  // shift the places.
  const TKxPlayOrder* selected = SelectedItem();
  bool selectedGoes = false;
  std::vector<int32_t> idsBefore;
  for (int32_t id : list) {
    const int p = Find(id);
    if (p >= 0 && p == s) selectedGoes = true;
    else if (p >= 0 && p < s) idsBefore.push_back(id);
  }
  if (selectedGoes) UnSelect();
  const bool all = DeleteRange(list);
  if (selectedGoes) {
    // Only ids that are really gone count, as the database may have refused some. With orders 10,
    // 11, 12, 13, the third selected and "10,12" deleted, s is 2 and one went before it, so
    // FSelected becomes 2 - 1 - 1 = 0. That is order 11, and the queue order goes on to 13. If the
    // first was selected, the result is -1 and the next is index 0.
    const auto removedBefore =
        std::count_if(idsBefore.begin(), idsBefore.end(), [this](int32_t id) { return Find(id) < 0; });
    FSelected = s - static_cast<int>(removedBefore) - 1;
  } else if (selected != nullptr) {
    FSelected = Find(selected->OrderId);
  }
  Announce();
  return all;
}

bool TKxPlayOrderList::Clear() {
  // Must come before the clearing, since BeforeUnSelect is handed the order itself.
  UnSelect();
  const bool cleared = TKxPlayOrderDataList::Clear();
  Announce();
  return cleared;
}

void TKxPlayOrderList::UnSelect() {
  if (Count() == 0) return;
  if (TKxPlayOrder* current = SelectedItem()) {
    if (BeforeUnSelect) BeforeUnSelect(*current);
  }
  if (OnSelectChanged) OnSelectChanged(0, "");
  // Reset last, so that both handlers still find the old order selected.
  FSelected = -1;
}

TKxPlayOrder* TKxPlayOrderList::SelectedItem() {
  return FSelected >= 0 && FSelected < Count() ? &(*this)[FSelected] : nullptr;
}

int32_t TKxPlayOrderList::SelectedId() const {
  return FSelected >= 0 && FSelected < Count() ? (*this)[FSelected].OrderId : -1;
}

void TKxPlayOrderList::SetSelected(int index) {
  // BeforeSelect runs even when the index turns out to be out of range; the selection then stays
  // and only the announcement follows. Choosing the selected index again runs all the handlers,
  // which is how DoCurrent restarts an order.
  if (TKxPlayOrder* current = SelectedItem()) {
    if (BeforeSelect) BeforeSelect(*current);
  }
  if (index >= 0 && index < Count()) {
    FSelected = index;
    TKxPlayOrder& order = (*this)[index];
    // Starting the order may let the main loop run (the player waits for the
    // previous file's close), and a page call there may delete the order.
    const int32_t orderId = order.OrderId;
    const std::string songNumber = order.SongNumber();
    rotation_.Sang(order.Performer, orderId);
    if (AfterSelect) AfterSelect(order);
    if (OnSelectChanged) OnSelectChanged(orderId, songNumber);
  }
  Announce();
}

void TKxPlayOrderList::SetSelectedId(int32_t orderId) {
  const int index = Find(orderId);
  if (index >= 0) SetSelected(index);
}

void TKxPlayOrderList::DoCurrent() {
  if (Count() > 0) SetSelected(FSelected);
}

// Needs a list that is not empty, as the range 0 to -1 is not valid; both callers check Count()
// first. Each call draws anew and may hit the selected order.
int TKxPlayOrderList::RandomIndex() const {
  std::mt19937 generator(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  return std::uniform_int_distribution<int>(0, Count() - 1)(generator);
}

int TKxPlayOrderList::RotationIndex() const {
  std::vector<TPerformerRotation::TQueued> queue;
  queue.reserve(static_cast<size_t>(Count()));
  for (int i = 0; i < Count(); ++i) queue.push_back({(*this)[i].OrderId, (*this)[i].Performer});
  return rotation_.Next(queue);
}

int TKxPlayOrderList::NextIndex() const {
  if (Count() == 0) return -1;
  // KTV mode heeds only rotation: random and loop also take the order after the selected one, and
  // -1 means that none follows. With nothing selected, FSelected + 1 is 0, the head of the queue.
  if (FPlayListMode == TPlayListMode::plmKtv) {
    // The playing order leaves the queue when it ends: it is never next.
    if (FSequency == TPlaySequency::pmRotation) {
      const int next = RotationIndex();
      return next == FSelected ? -1 : next;
    }
    return FSelected + 1 < Count() ? FSelected + 1 : -1;
  }
  switch (FSequency) {
    // Home mode comes round: with three orders and index 2 selected, the next is 0.
    case TPlaySequency::pmQueue: return FSelected + 1 < Count() ? FSelected + 1 : 0;
    case TPlaySequency::pmRandom: return RandomIndex();
    case TPlaySequency::pmLoop: return FSelected;
    case TPlaySequency::pmRotation: return RotationIndex();
  }
  return -1;
}

void TKxPlayOrderList::DoNext() {
  const TKxPlayOrder* played = SelectedItem();
  // Id and song number are copied because handlers run by SetSelected may delete the order; after
  // that the pointer is only compared with null.
  const int32_t playedId = played != nullptr ? played->OrderId : 0;
  const std::string playedSong = played != nullptr ? played->SongNumber() : std::string();
  SetSelected(NextIndex());
  if (FPlayListMode != TPlayListMode::plmKtv || played == nullptr) return;
  // KTV: the order just played leaves the queue. It is normally the first, but an
  // order picked from the middle of the queue must not cost the first its place.
  const int index = Find(playedId);
  if (index < 0) return;
  // With no next order, SetSelected has left the played one selected, so it is unselected while it
  // still exists.
  if (index == FSelected) UnSelect();
  if (TKxPlayOrderDataList::Delete(playedId)) {
    if (AfterPlayed) AfterPlayed(playedId, playedSong);
    // Closes the gap left by the deletion: with index 2 played and 3 selected, removing 2 brings
    // the selected order down to index 2.
    if (FSelected > index) --FSelected;
  }
}

bool TKxPlayOrderList::SkipToNext() {
  // Asked once and kept, since a second call in random play could give another index. A lone order
  // in home mode comes round to itself, which counts as no other order.
  const int next = NextIndex();
  if (next < 0 || next == FSelected) return false;
  SetSelected(next);
  return true;
}

std::vector<TKxPlayOrder*> TKxPlayOrderList::Upcoming(int count) {
  std::vector<TKxPlayOrder*> upcoming;
  if (Count() == 0 || FSequency == TPlaySequency::pmRandom || FSequency == TPlaySequency::pmLoop) return upcoming;
  const int next = NextIndex();
  if (next < 0 || next == FSelected) return upcoming;
  upcoming.push_back(&(*this)[next]);
  // Taking turns depends on who sang last, which changes with each selection, so nothing beyond
  // the next order can be told.
  if (FSequency == TPlaySequency::pmRotation) return upcoming;
  // In order: the ones after it; home mode comes round to the start of the queue.
  const bool wraps = FPlayListMode == TPlayListMode::plmHome;
  // With four orders in home mode, index 2 selected and a count of 5, this gives 3, 0, 1 and stops
  // on reaching 2. When nothing is selected, coming back to `next` ends the round.
  for (int i = next + 1; static_cast<int>(upcoming.size()) < count; ++i) {
    if (i >= Count()) {
      if (!wraps) break;
      i = 0;
    }
    if (i == FSelected || i == next) break;
    upcoming.push_back(&(*this)[i]);
  }
  return upcoming;
}

void TKxPlayOrderList::DoPrevious() {
  if (Count() == 0) return;
  int index = FSelected;
  switch (FSequency) {
    case TPlaySequency::pmQueue:
    // Goes round backwards: from index 0, or with nothing selected, to the last order.
    case TPlaySequency::pmRotation: index = FSelected - 1 >= 0 ? FSelected - 1 : Count() - 1; break;
    case TPlaySequency::pmRandom: index = RandomIndex(); break;
    case TPlaySequency::pmLoop: break;
  }
  SetSelected(index);
}

void TKxPlayOrderList::TurnSequency() {
  switch (FSequency) {
    case TPlaySequency::pmQueue: SetSequency(TPlaySequency::pmRandom); break;
    case TPlaySequency::pmRandom: SetSequency(TPlaySequency::pmLoop); break;
    // The page call that turns the sequence keeps its three steps; rotation is
    // chosen by name (SetSequency) and turns on to the queue order.
    case TPlaySequency::pmLoop:
    case TPlaySequency::pmRotation: SetSequency(TPlaySequency::pmQueue); break;
  }
}

void TKxPlayOrderList::SetPlayListMode(TPlayListMode value) {
  if (value == FPlayListMode) return;
  FPlayListMode = value;
  // The new mode is already set, so the announcement made inside SetSelected follows KTV rules.
  if (value == TPlayListMode::plmKtv && FSelected > 0) SetSelected(0);
  Announce();
}

void TKxPlayOrderList::SetSequency(TPlaySequency value) {
  if (value == FSequency) return;
  FSequency = value;
  if (OnSequencyChanged) OnSequencyChanged(value);
  Announce();
}

void TKxPlayOrderList::Moved(int curIndex, int newIndex) {
  // Keeps the selection on the same order. With index 2 selected, a move from 4 to 1 pushes it to
  // 3, and a move from 0 to 2 draws it back to 1; a moved selected order takes its new index
  // along.
  if (curIndex > FSelected && FSelected >= newIndex) ++FSelected;
  else if (curIndex < FSelected && FSelected <= newIndex) --FSelected;
  else if (curIndex == FSelected) FSelected = newIndex;
  Announce();
}

void TKxPlayOrderList::Announce() {
  if (!OnAnnouncementChanged) return;
  TPlayTitle nowPlay, nextPlay;
  if (const TKxPlayOrder* current = SelectedItem())
    nowPlay = {current->Song().SongName, current->Song().SingerName, current->Performer};
  // A random draw made here would name an order that DoNext, drawing again, need not choose, so
  // "*" is announced instead.
  const bool homeRandom = FPlayListMode == TPlayListMode::plmHome && FSequency == TPlaySequency::pmRandom;
  const int next = homeRandom ? -1 : NextIndex();
  if (next >= 0) {
    const TKxPlayOrder& order = (*this)[next];
    nextPlay = {order.Song().SongName, order.Song().SingerName, order.Performer};
  } else if (FPlayListMode == TPlayListMode::plmHome && Count() > 0) {
    nextPlay = {"*", "*", ""};
  }
  OnAnnouncementChanged(nowPlay, nextPlay);
}

std::string TKxPlayOrderList::SongNumbers() const {
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    if (i > 0) out += ',';
    out += (*this)[i].SongNumber();
  }
  return out;
}

std::string TKxPlayOrderList::GetSongNumber(int32_t orderId) const {
  const int index = Find(orderId);
  return index < 0 ? std::string() : (*this)[index].SongNumber();
}

}  // namespace korvela
