/*
 * Runs the download queue: orders wait in one list, get a worker while places are free, and move
 * to the history once completed. A one-second timer drives this; each tick releases ended workers,
 * moves completed orders and then fills free places through StartWhere. Adding or starting an
 * order switches the timer on, and StopAll switches it off. Changes to orders and lists are
 * reported through OnDownTaskChanged.
 */
#include "cache/down_data.h"

#include "cache/kx_down_thread.h"
#include "state/list_page_json.h"

namespace korvela {
namespace {
TDownDataDM* theDownData = nullptr;
}  // namespace

TDownDataDM* DownDataDM() { return theDownData; }

std::unique_ptr<TKxDownTask> TKxDownTaskList::Extract(size_t index) {
  auto task = std::move(items_[index]);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  return task;
}

std::string TKxDownTaskList::GetData(int32_t pageSize, int32_t pageNo) const {
  return ListPageToJson(items_.size(), pageSize, pageNo, [this](size_t i) { return items_[i]->ToJson(); });
}

TDownDataDM::TDownDataDM() {
  tmrMain_.SetInterval(kTimerIntervalMs);
  tmrMain_.OnTimer = [this] { tmrMainTimer(); };
  theDownData = this;
}

TDownDataDM::~TDownDataDM() {
  if (theDownData == this) theDownData = nullptr;
  tmrMain_.SetEnabled(false);
  // Ask every worker first, so they end together rather than one after another.
  for (size_t i = 0; i < orders_.Count(); ++i)
    if (orders_[i].DownThrd()) orders_[i].DownThrd()->RequestStop();
}

TKxDownTask& TDownDataDM::AddOrder(const std::string& taskNumber, const std::string& taskName,
                                   const std::string& fileUrl, const std::string& targetDir,
                                   const std::string& targetFile) {
  auto task = std::make_unique<TKxDownTask>();
  task->SetTaskNumber(taskNumber);
  task->SetTaskName(taskName);
  task->SetFileURL(fileUrl);
  task->SetTargetDir(targetDir);
  task->SetTargetFile(targetFile);
  // The number follows the last order's: after 1, 2, 3 with 2 deleted the next is 4, but once the
  // list is empty numbering begins at 1 again.
  task->SetOrdNo(orders_.Count() == 0 ? 1 : orders_[orders_.Count() - 1].OrdNo() + 1);
  task->OnDownTaskChanged = [this](TKxDownTask* t, const std::string& fields) {
    if (OnDownTaskChanged) OnDownTaskChanged(t, fields);
  };
  // The reference is to the heap object, so it stays valid when the pointer is moved and when the
  // list grows.
  TKxDownTask& added = *task;
  orders_.Add(std::move(task));
  tmrMain_.SetEnabled(true);
  return added;
}

// An order holding a worker takes a place, so with MaxRunning 2 and one worker only the first
// wanted order is chosen. A chosen order that fails to start leaves its place unused until the
// next call.
int32_t TDownDataDM::StartWhere(const std::function<bool(const TKxDownTask&)>& wanted) {
  int32_t running = 0;
  for (size_t i = 0; i < orders_.Count(); ++i) running += orders_[i].DownThrd() ? 1 : 0;
  int32_t free = orders_.MaxRunning - running;
  if (free <= 0) return 0;
  std::vector<TKxDownTask*> chosen;
  for (size_t i = 0; i < orders_.Count() && static_cast<int32_t>(chosen.size()) < free; ++i)
    if (wanted(orders_[i])) chosen.push_back(&orders_[i]);
  int32_t started = 0;
  for (TKxDownTask* task : chosen) {
    try {
      task->Start();
      // An order without an address gets no worker.
      if (task->DownThrd() != nullptr) ++started;
    } catch (...) {
      // One order that cannot start leaves the others to start.
    }
  }
  return started;
}

int32_t TDownDataDM::StartAll() {
  const int32_t started = StartWhere([](const TKxDownTask& t) {
    return t.State() == TDownTaskState::dksStoped || t.State() == TDownTaskState::dksError;
  });
  tmrMain_.SetEnabled(true);
  return started;
}

void TDownDataDM::StopAll() {
  // The timer goes first: a later tick could start the stopped orders again.
  tmrMain_.SetEnabled(false);
  for (size_t i = 0; i < orders_.Count(); ++i)
    if (orders_[i].DownThrd()) orders_[i].DownThrd()->RequestStop();
}

void TDownDataDM::tmrMainTimer() {
  for (size_t i = 0; i < orders_.Count();) {
    TKxDownTask& task = orders_[i];
    // Releasing comes before StartWhere counts the workers, so a place freed in this tick can be
    // filled in the same tick.
    task.ReleaseEndedWorker();
    if (task.State() != TDownTaskState::dksCompleted) {
      ++i;
      continue;
    }
    // Extract shifts the later orders down, so i stays put and the next pass looks at the order
    // that followed.
    auto done = orders_.Extract(i);
    TKxDownTask* moved = done.get();
    histories_.Add(std::move(done));
    if (OnDownTaskChanged) OnDownTaskChanged(moved, "History");
  }
  // Waiting orders take the free places; failed and paused ones wait for the user.
  StartWhere([](const TKxDownTask& t) { return t.State() == TDownTaskState::dksStoped && !t.Paused(); });
}

TKxDownTask* TDownDataDM::FindOrder(const std::string& taskNumber) {
  for (size_t i = 0; i < orders_.Count(); ++i)
    if (orders_[i].TaskNumber() == taskNumber) return &orders_[i];
  return nullptr;
}

bool TDownDataDM::StartOrder(const std::string& taskNumber) {
  TKxDownTask* task = FindOrder(taskNumber);
  if (task == nullptr) return false;
  // Starts without asking for a free place, so a third worker beside MaxRunning 2 is possible;
  // StartWhere then computes -1 free places and starts nothing until two workers are gone.
  task->Start();
  tmrMain_.SetEnabled(true);
  task->Changed("State");
  return task->DownThrd() != nullptr;
}

bool TDownDataDM::StopOrder(const std::string& taskNumber) {
  TKxDownTask* task = FindOrder(taskNumber);
  if (task == nullptr) return false;
  task->Pause();
  task->Changed("State");
  return true;
}

bool TDownDataDM::DeleteOrder(const std::string& taskNumber) {
  for (TKxDownTaskList* list : {&orders_, &histories_}) {
    for (size_t i = 0; i < list->Count(); ++i) {
      if ((*list)[i].TaskNumber() != taskNumber) continue;
      (*list)[i].Stop();
      // Stopping lets only the worker's own hand-overs run: the index still holds.
      auto gone = list->Extract(i);
      // The order is out of the list but still alive here. It is freed on return, so a handler
      // must not keep the pointer.
      if (OnDownTaskChanged) OnDownTaskChanged(gone.get(), "Delete");
      return true;
    }
  }
  return false;
}

}  // namespace korvela
