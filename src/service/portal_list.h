#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/network_state.h"
#include "service/link_book.h"
#include "service/portal.h"
#include "service/protocol_records.h"

namespace korvela {

class TCookieStore;

// Codes of a request with failover, of the diagnosis and of the background check.
inline constexpr int32_t kTelnetOk = 1;
inline constexpr int32_t kTelnetNoInternet = -100;
inline constexpr int32_t kTelnetClientFail = -400;
inline constexpr int32_t kTelnetServerFail = -500;
inline constexpr int32_t kTelnetRouteFail = -600;
inline constexpr int32_t kTelnetDiagnosisFail = -700;

// Asks the diagnosis endpoint whether the service is up.
class TPortalDetector {
 public:
  // `detectUrl` empty: the library's default diagnosis address. `cancel` (may be
  // empty) can end the diagnosis request early.
  TPortalDetector(std::string detectUrl, ILinkBook& linkBook, std::shared_ptr<THttpCancel> cancel = nullptr);
  // GET of the diagnosis address; true when a 200 answer was read into DetectResult.
  bool Excute();
  const std::string& DetectUrl() const { return detectUrl_; }
  const TDetectorResult& DetectResult() const { return detectResult_; }

 private:
  std::string detectUrl_;
  std::shared_ptr<THttpCancel> cancel_;
  TDetectorResult detectResult_;
};

// The ordered endpoints. List walks and sorts hold the list's lock; requests run
// on a copy of the order taken when they start, so a sort never disturbs them.
// Destroying the list gives its running requests and checks a moment to end, then
// cancels them.
class TPortalList {
 public:
  TPortalList(std::shared_ptr<ILinkBook> linkBook, std::shared_ptr<INetworkState> network, TCookieStore& cookies);
  virtual ~TPortalList();
  TPortalList(const TPortalList&) = delete;
  TPortalList& operator=(const TPortalList&) = delete;

  // The endpoint's requests then run under the list's cancel.
  void Add(std::shared_ptr<TPortal> portal);
  void Remove(const TPortal* portal);
  void Delete(int index);
  void Clear();
  std::shared_ptr<TPortal> Items(int index) const;
  int Count() const;
  std::vector<std::shared_ptr<TPortal>> Snapshot() const;
  std::shared_ptr<TPortal> CurrentItem() const;

  // Endpoints whose last request or check failed.
  int32_t ErrorCount() const;

  // The request with failover: 1 when an endpoint answered (its body in `ret`),
  // else the diagnosis code. Never throws.
  int32_t ExcuteTelnet(const TRequestFields& params, std::string& ret);

  // Error-free endpoints first, each group by ascending TotalTime.
  void SortBySpeed();

  // Why nothing answers: -100, -400, -500, -600 or -700. Contacts the network.
  int32_t FindErrReason();

  // Checks every endpoint at once, each on its own thread; OnCompletedCheck follows
  // on the main thread when the last one has ended. Asked again while a round of
  // checks runs, it starts nothing: the running round answers for both. Main thread.
  void SyncCheckAll();
  // Whether a round of checks has started and not yet completed.
  bool Checking() const { return checking_; }
  std::function<void(TPortalList& sender, int32_t checkResult)> OnCompletedCheck;

  // A successful endpoint slower than this (ms) makes the list re-sort.
  void SetSlowRequestMs(int64_t ms) { slowRequestMs_ = ms; }

  ILinkBook& LinkBook() const { return *linkBook_; }
  TCookieStore& Cookies() const { return cookies_; }

 protected:
  // Makes one endpoint per address of the library's list, in its order.
  void LoadPortals();
  // Runs `work` on a new thread; destroying the list waits for every such thread.
  // Throws when no thread can be made.
  void StartWorker(std::function<void()> work);
  // Waits up to kCloseGraceMs for the workers, then cancels their requests and
  // waits for them to end (at once).
  void FinishWorkers();

 private:
  void CheckFinished();
  void CompleteCheck(int32_t checkResult);

  std::shared_ptr<ILinkBook> linkBook_;
  std::shared_ptr<INetworkState> network_;
  TCookieStore& cookies_;
  int64_t slowRequestMs_ = 5000;

  mutable std::mutex mutex_;  // guards the order and CurrentItem
  std::vector<std::shared_ptr<TPortal>> items_;
  std::shared_ptr<TPortal> current_;

  std::shared_ptr<THttpCancel> cancel_ = std::make_shared<THttpCancel>();
  std::mutex workersMutex_;
  std::condition_variable workersDone_;
  int workers_ = 0;

  // A round of checks is running (main thread only, atomic for the readers of Checking).
  std::atomic<bool> checking_{false};

  // Lets main-thread hand-overs know the list still exists.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// How long destroying the client lets running requests finish before it cancels
// them: enough for a report sent just before (the log-out at close) to get through.
inline constexpr uint32_t kCloseGraceMs = 500;

// "a;b,c" split at ";" and ",", blanks trimmed, empty pieces dropped.
std::vector<std::string> SplitUrlList(const std::string& text);

}  // namespace korvela
