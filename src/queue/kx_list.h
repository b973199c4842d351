#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "queue/play_database.h"
#include "queue/play_json.h"
#include "queue/play_types.h"

namespace korvela {

// An owning list of play items with change events (single handler slots).
// TId is how items are named from outside: order ids or history song numbers.
template <typename T, typename TId>
class TCustomKxList {
 public:
  using TItems = std::vector<std::unique_ptr<T>>;

  virtual ~TCustomKxList() = default;

  int Count() const { return static_cast<int>(items_.size()); }
  T& operator[](int index) { return *items_[static_cast<size_t>(index)]; }
  const T& operator[](int index) const { return *items_[static_cast<size_t>(index)]; }
  std::vector<T*> Items() const {
    std::vector<T*> out;
    out.reserve(items_.size());
    for (const auto& item : items_) out.push_back(item.get());
    return out;
  }

  // Index of the first item named `id`, or -1.
  virtual int Find(const TId& id) const = 0;

  virtual bool Add(std::unique_ptr<T> item) {
    items_.push_back(std::move(item));
    if (AfterListAdd) AfterListAdd(*items_.back(), *this);
    return true;
  }

  virtual bool Delete(const TId& id) {
    const int index = Find(id);
    if (index < 0) return false;
    RemoveAt(index);
    return true;
  }

  virtual bool Clear() {
    items_.clear();
    if (AfterListClear) AfterListClear();
    return true;
  }

  virtual bool Move(const TId& id, TMoveDirection direction) {
    const int index = Find(id);
    if (index < 0) return false;
    switch (direction) {
      case TMoveDirection::mdFirst: return MoveItem(id, index, 0);
      case TMoveDirection::mdLast: return MoveItem(id, index, Count() - 1);
      case TMoveDirection::mdUp: return MoveItem(id, index, index - 1);
      case TMoveDirection::mdDown: return MoveItem(id, index, index + 1);
    }
    return false;
  }

  virtual bool Move(const TId& id, int newIndex) {
    const int index = Find(id);
    return index >= 0 && MoveItem(id, index, newIndex);
  }

  // Adds each item in order, then reports the batch. Only the items that made it
  // into the list are reported: a refused one is destroyed and must not show up
  // where the list is displayed.
  virtual bool AddRange(TItems values) {
    std::vector<const T*> added;
    for (auto& value : values) {
      T* raw = value.get();
      if (Add(std::move(value))) added.push_back(raw);
    }
    if (AfterListBatchAdd) AfterListBatchAdd(added);
    return added.size() == values.size();
  }

  virtual bool DeleteRange(const std::vector<TId>& ids) {
    bool all = true;
    for (const TId& id : ids) all = Delete(id) && all;
    if (AfterListBatchDelete) AfterListBatchDelete(ids);
    return all;
  }

  std::function<void(const T& added, TCustomKxList& list)> AfterListAdd;
  std::function<void(int index, TCustomKxList& list)> AfterListDelete;
  std::function<void(const TId& id, int newIndex)> AfterListMove;
  std::function<void()> AfterListClear;
  std::function<void(const std::vector<const T*>& added)> AfterListBatchAdd;
  std::function<void(const std::vector<TId>& deletedIds)> AfterListBatchDelete;

 protected:
  // After an in-memory move.
  virtual void Moved(int curIndex, int newIndex) {}

  void RemoveAt(int index) {
    items_.erase(items_.begin() + index);
    if (AfterListDelete) AfterListDelete(index, *this);
  }

  TItems items_;

 private:
  bool MoveItem(const TId& id, int index, int newIndex) {
    if (newIndex < 0 || newIndex >= Count()) return false;
    auto item = std::move(items_[static_cast<size_t>(index)]);
    items_.erase(items_.begin() + index);
    items_.insert(items_.begin() + newIndex, std::move(item));
    Moved(index, newIndex);
    if (AfterListMove) AfterListMove(id, newIndex);
    return true;
  }
};

// A list backed by the play database file.
template <typename T, typename TId>
class TKxDataList : public TCustomKxList<T, TId> {
 public:
  explicit TKxDataList(const std::string& dataFile) : FData(std::make_unique<TKxData>(dataFile)) {}

  TKxData& Data() const { return *FData; }

  // Appends the stored rows, then reports the list.
  void Load() {
    LoadFromData();
    if (AfterListLoad) AfterListLoad(*this);
  }

  // One page of the list in its JSON form.
  // Only the page's items are visited, however long the list.
  std::string GetData(int pageSize, int pageNo) const {
    return ListPageToJson(static_cast<size_t>(this->Count()), pageSize, pageNo,
                          [this](size_t i) { return (*this)[static_cast<int>(i)].ToJson(); });
  }

  std::function<void(TKxDataList& list)> AfterListLoad;

 protected:
  virtual void LoadFromData() {}

 private:
  std::unique_ptr<TKxData> FData;
};

}  // namespace korvela
