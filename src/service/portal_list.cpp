#include "service/portal_list.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>

#include "platform/debug_log.h"
#include "platform/main_thread.h"
#include "platform/trim.h"

namespace korvela {

std::vector<std::string> SplitUrlList(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find_first_of(";,", start), text.size());
    const std::string_view piece = Trim(std::string_view(text).substr(start, end - start), " \t\r\n");
    if (!piece.empty()) out.emplace_back(piece);
    start = end + 1;
  }
  return out;
}

TPortalDetector::TPortalDetector(std::string detectUrl, ILinkBook& linkBook, std::shared_ptr<THttpCancel> cancel)
    : detectUrl_(detectUrl.empty() ? linkBook.GetDetectUrlDefault() : std::move(detectUrl)),
      cancel_(std::move(cancel)) {}

bool TPortalDetector::Excute() {
  if (detectUrl_.empty()) return false;
  THttpRequest request;
  request.url = detectUrl_;
  request.cancel = cancel_;
  const THttpResponse response = HttpExchange(request);
  if (response.measure.ResponseCode != 200) return false;
  FromJson(response.body, detectResult_);
  return true;
}

TPortalList::TPortalList(std::shared_ptr<ILinkBook> linkBook, std::shared_ptr<INetworkState> network,
                         TCookieStore& cookies)
    : linkBook_(std::move(linkBook)), network_(std::move(network)), cookies_(cookies) {}

TPortalList::~TPortalList() { FinishWorkers(); }

void TPortalList::StartWorker(std::function<void()> work) {
  {
    std::lock_guard lock(workersMutex_);
    ++workers_;
  }
  try {
    std::thread([this, work = std::move(work)] {
      try {
        work();
      } catch (const std::exception& e) {
        DebugLog(std::string("Error.TPortalList.Worker: ") + e.what());
      }
      std::lock_guard lock(workersMutex_);
      if (--workers_ == 0) workersDone_.notify_all();
    }).detach();
  } catch (...) {
    std::lock_guard lock(workersMutex_);
    --workers_;
    throw;
  }
}

void TPortalList::FinishWorkers() {
  std::unique_lock lock(workersMutex_);
  if (workersDone_.wait_for(lock, std::chrono::milliseconds(kCloseGraceMs), [this] { return workers_ == 0; })) return;
  lock.unlock();
  cancel_->Cancel();
  lock.lock();
  workersDone_.wait(lock, [this] { return workers_ == 0; });
}

void TPortalList::LoadPortals() {
  for (const std::string& url : SplitUrlList(linkBook_->GetProtocolUrls()))
    Add(std::make_shared<TPortal>(url, "", *linkBook_, cookies_));
}

void TPortalList::Add(std::shared_ptr<TPortal> portal) {
  portal->SetCancel(cancel_);
  std::lock_guard lock(mutex_);
  items_.push_back(std::move(portal));
}

void TPortalList::Remove(const TPortal* portal) {
  std::lock_guard lock(mutex_);
  std::erase_if(items_, [&](const auto& p) { return p.get() == portal; });
}

void TPortalList::Delete(int index) {
  std::lock_guard lock(mutex_);
  if (index >= 0 && index < static_cast<int>(items_.size())) items_.erase(items_.begin() + index);
}

void TPortalList::Clear() {
  std::lock_guard lock(mutex_);
  items_.clear();
  current_.reset();
}

std::shared_ptr<TPortal> TPortalList::Items(int index) const {
  std::lock_guard lock(mutex_);
  return index >= 0 && index < static_cast<int>(items_.size()) ? items_[static_cast<size_t>(index)] : nullptr;
}

int TPortalList::Count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(items_.size());
}

std::vector<std::shared_ptr<TPortal>> TPortalList::Snapshot() const {
  std::lock_guard lock(mutex_);
  return items_;
}

std::shared_ptr<TPortal> TPortalList::CurrentItem() const {
  std::lock_guard lock(mutex_);
  return current_;
}

int32_t TPortalList::ErrorCount() const {
  int32_t n = 0;
  for (const auto& p : Snapshot())
    if (p->LastError() != 0) ++n;
  return n;
}

int32_t TPortalList::ExcuteTelnet(const TRequestFields& params, std::string& ret) {
  // Any endpoint of this request that keeps failing or answered slowly puts the
  // list back in speed order; the endpoint that answered has no errors by then,
  // so its own count alone would never move a dead endpoint off the head.
  bool resort = false;
  for (const auto& portal : Snapshot()) {
    try {
      TPortal::TOutcome outcome;
      const bool ok = portal->RepeatTelnet(params, ret, portal->RepeatCount(), &outcome);
      resort = resort || outcome.errorCount >= 2 ||
               StampSpan(outcome.measure.OnStartTime, outcome.measure.OnFinishedTime) > slowRequestMs_;
      if (!ok) continue;
      {
        std::lock_guard lock(mutex_);
        current_ = portal;
      }
      if (resort) {
        try {
          SortBySpeed();
        } catch (const std::exception&) {}
      }
      return kTelnetOk;
    } catch (const std::exception& e) {
      DebugLog(std::string("Error.TPortalList.ExcuteTelnet: ") + e.what());
    }
  }
  return FindErrReason();
}

void TPortalList::SortBySpeed() {
  std::lock_guard lock(mutex_);
  // Keys are taken once: endpoints keep changing under running requests.
  struct Keyed {
    bool failed;
    int64_t total;
    std::shared_ptr<TPortal> portal;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(items_.size());
  for (auto& p : items_) {
    const THttpMeasure m = p->Measure();
    keyed.push_back({m.LastError != 0, StampSpan(m.OnStartTime, m.OnFinishedTime), p});
  }
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.failed != b.failed) return !a.failed;
    return a.total < b.total;
  });
  for (size_t i = 0; i < keyed.size(); ++i) items_[i] = std::move(keyed[i].portal);
}

int32_t TPortalList::FindErrReason() {
  if (network_ && !network_->IsConnected()) return kTelnetNoInternet;
  try {
    TPortalDetector detector("", *linkBook_, cancel_);
    detector.Excute();
    switch (detector.DetectResult().Status) {
      case drtDisbled: return kTelnetServerFail;
      case drtEnabled: return kTelnetRouteFail;
      default: return kTelnetClientFail;
    }
  } catch (const std::exception& e) {
    DebugLog(std::string("Error.TPortalList.FindErrReason: ") + e.what());
    return kTelnetDiagnosisFail;
  }
}

void TPortalList::SyncCheckAll() {
  // A timer asks every second or so, but a check may take up to its whole deadline.
  // Starting more checks under a running round would keep some endpoint's check
  // running at every moment, so the round could never be seen to end. Every check
  // ends within its deadline, so the running round always completes.
  if (checking_.exchange(true)) return;
  bool started = false;
  std::weak_ptr<bool> alive = alive_;
  for (const auto& portal : Snapshot()) {
    try {
      portal->OnFinishedCheck = [this, alive](TPortal&) {
        if (alive.lock()) CheckFinished();
      };
      // The list runs the thread, so destroying it waits for the check.
      portal->BeginCheck();
      try {
        StartWorker([portal] { portal->CheckAndReport(); });
      } catch (...) {
        portal->AbandonCheck();
        throw;
      }
      started = true;
    } catch (const std::exception& e) {
      DebugLog(std::string("Error.TPortalList.SyncCheckAll: ") + e.what());
    }
  }
  // Nothing to wait for (no endpoints, or no thread could start): the next call tries again.
  if (!started) checking_ = false;
}

void TPortalList::CheckFinished() {
  if (!checking_) return;  // a check started outside a round
  const auto portals = Snapshot();
  for (const auto& p : portals)
    if (p->CheckRunning()) return;
  if (ErrorCount() < static_cast<int32_t>(portals.size())) {
    CompleteCheck(kTelnetOk);
    return;
  }
  // The diagnosis is a request too, so it runs off the main thread; the result
  // comes back to the main thread like a finished check.
  std::weak_ptr<bool> alive = alive_;
  try {
    StartWorker([this, alive] {
      const int32_t reason = FindErrReason();
      PostToMainThread([this, alive, reason] {
        if (alive.lock()) CompleteCheck(reason);
      });
    });
  } catch (const std::exception& e) {
    DebugLog(std::string("Error.TPortalList.CheckFinished: ") + e.what());
    checking_ = false;
  }
}

void TPortalList::CompleteCheck(int32_t checkResult) {
  checking_ = false;  // before the event, so its handler may start the next round
  if (OnCompletedCheck) OnCompletedCheck(*this, checkResult);
}

}  // namespace korvela
