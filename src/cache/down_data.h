#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cache/kx_down_task.h"
#include "platform/main_timer.h"

namespace korvela {

// An ordered list of download orders; owns them.
class TKxDownTaskList {
 public:
  size_t Count() const { return items_.size(); }
  TKxDownTask& operator[](size_t index) const { return *items_[index]; }
  void Add(std::unique_ptr<TKxDownTask> task) { items_.push_back(std::move(task)); }
  std::unique_ptr<TKxDownTask> Extract(size_t index);
  // One page in the pages' list form.
  std::string GetData(int32_t pageSize, int32_t pageNo) const;

  // The most orders that may have a worker at once.
  int32_t MaxRunning = 2;

 private:
  std::vector<std::unique_ptr<TKxDownTask>> items_;
};

// The download orders behind the page objects DownOrders and DownHistories:
// waiting and running orders, and the finished ones. Main thread only; the
// program's one module is reachable through DownDataDM().
class TDownDataDM {
 public:
  static constexpr uint32_t kTimerIntervalMs = 1000;

  TDownDataDM();
  ~TDownDataDM();
  TDownDataDM(const TDownDataDM&) = delete;
  TDownDataDM& operator=(const TDownDataDM&) = delete;

  // Appends an order (state stopped) and lets the timer start it when a place is free.
  TKxDownTask& AddOrder(const std::string& taskNumber, const std::string& taskName, const std::string& fileUrl,
                        const std::string& targetDir, const std::string& targetFile = "");

  // Starts stopped or failed orders, in list order, up to MaxRunning workers.
  // Answers how many of them got a running worker.
  int32_t StartAll();
  // Disables the timer and asks every worker to stop, without waiting.
  void StopAll();
  // One order, by its number: started at once (also a paused or failed one);
  // stopped and paused until started again; taken out of the orders or the
  // history (what it fetched stays where it is). False when there is none.
  bool StartOrder(const std::string& taskNumber);
  bool StopOrder(const std::string& taskNumber);
  bool DeleteOrder(const std::string& taskNumber);

  TKxDownTaskList& Orders() { return orders_; }
  TKxDownTaskList& Histories() { return histories_; }
  TMainTimer& tmrMain() { return tmrMain_; }

  // Every change of an order or of the lists (moved to the history: "History").
  std::function<void(TKxDownTask* task, const std::string& changedFields)> OnDownTaskChanged;

 private:
  void tmrMainTimer();
  // Starts orders chosen by `wanted` while places are free; how many started.
  int32_t StartWhere(const std::function<bool(const TKxDownTask&)>& wanted);
  TKxDownTask* FindOrder(const std::string& taskNumber);

  TMainTimer tmrMain_;
  TKxDownTaskList orders_;
  TKxDownTaskList histories_;
};

// The program's download-order module; null before it is made and after it is freed.
TDownDataDM* DownDataDM();

}  // namespace korvela
