#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "service/http_exchange.h"
#include "service/link_book.h"
#include "service/protocol_records.h"

namespace korvela {

class TCookieStore;

// One service endpoint: sends requests with the session cookie, measures them and
// counts its errors. Several requests and checks may run on one endpoint at once;
// each measures into its own record and the last to end is what the endpoint shows.
class TPortal : public std::enable_shared_from_this<TPortal> {
 public:
  // `checkUrl` empty: the reachability check uses `telnetUrl`. Reads the cookie
  // domain and the repeat count from `linkBook`.
  TPortal(std::string telnetUrl, std::string checkUrl, ILinkBook& linkBook, TCookieStore& cookies);

  // What one request measured, and the error count it left.
  struct TOutcome {
    THttpMeasure measure;
    int32_t errorCount = 0;
  };

  // One request; `ret` gets the body when the status is 200. `outcome`, when given,
  // receives this request's own measurement (others may run on the endpoint meanwhile).
  bool DoTelnet(const TRequestFields& params, std::string& ret, TOutcome* outcome = nullptr);
  bool RepeatTelnet(const TRequestFields& params, std::string& ret, int32_t repeatCount, TOutcome* outcome = nullptr);
  bool RepeatTelnet(const TRequestFields& params, std::string& ret) { return RepeatTelnet(params, ret, RepeatCount()); }

  // One reachability check (GET of CheckUrl, body dropped). True when it answered.
  bool DoCheck();
  // The same on its own thread; OnFinishedCheck is raised on the main thread after it.
  void DoCheckInThread();
  // The two halves of DoCheckInThread, for a caller that runs the thread itself:
  // BeginCheck on the calling thread, then CheckAndReport on the worker.
  void BeginCheck() { ++checksRunning_; }
  void CheckAndReport();
  void AbandonCheck() { --checksRunning_; }  // the thread could not be started
  // Whether a check started by DoCheckInThread has not yet been reported as finished.
  bool CheckRunning() const { return checksRunning_ > 0; }
  std::function<void(TPortal& sender)> OnFinishedCheck;

  // Session cookie: the text after the first "=" of the header's first ";"-piece.
  static std::string ParseSetCookie(std::string_view header);

  const std::string& TelnetUrl() const { return telnetUrl_; }
  const std::string& CheckUrl() const { return checkUrl_; }
  const std::string& CookieDomain() const { return cookieDomain_; }
  int32_t RepeatCount() const { return repeatCount_; }
  std::string SessionID() const;

  // Of the last request or check to end.
  THttpMeasure Measure() const;
  int32_t WorkCount() const { return Measure().WorkCount; }
  int32_t ResponseCode() const { return Measure().ResponseCode; }
  int32_t LastError() const { return Measure().LastError; }
  int32_t ErrorCount() const;
  int64_t ResolveTime() const;
  int64_t ConnectTime() const;
  int64_t ReadTime() const;
  int64_t TotalTime() const;

  // Time-outs (connect 3500 ms, read 12000 ms unless changed).
  void SetTimeouts(uint32_t connectMs, uint32_t readMs) {
    connectTimeoutMs_ = connectMs;
    readTimeoutMs_ = readMs;
  }

  // The cancel under which this endpoint's requests and checks run (the list's).
  void SetCancel(std::shared_ptr<THttpCancel> cancel);

 private:
  int32_t Commit(const THttpMeasure& measure);  // returns the new error count
  std::string LoadSessionCookie();
  void SaveSessionCookie(const std::string& id);

  const std::string telnetUrl_, checkUrl_;
  const std::string cookieDomain_;
  const int32_t repeatCount_;
  TCookieStore& cookies_;
  std::atomic<uint32_t> connectTimeoutMs_{kConnectTimeoutMs}, readTimeoutMs_{kReadTimeoutMs};

  mutable std::mutex mutex_;  // guards what follows
  std::string sessionId_;
  std::shared_ptr<THttpCancel> cancel_;
  THttpMeasure last_;
  int32_t errorCount_ = 0;

  std::atomic<int> checksRunning_{0};
};

// The span between two 32-bit stamps, sign-extended.
inline int64_t StampSpan(uint32_t from, uint32_t to) { return static_cast<int32_t>(to - from); }

}  // namespace korvela
