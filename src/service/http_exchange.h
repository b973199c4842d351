#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvela {

// One HTTP exchange's own measurement: tick-counter stamps and what came back.
struct THttpMeasure {
  uint32_t OnStartTime = 0, OnResolvedTime = 0, OnConnectedTime = 0;
  uint32_t BeginWorkTime = 0, EndWorkTime = 0, OnFinishedTime = 0;
  int32_t WorkCount = 0;
  int32_t ResponseCode = -1;
  int32_t LastError = 0;  // 0, socket errno, HTTP status, or one of the codes below
};

inline constexpr int32_t kErrConnectTimeout = 458;
inline constexpr int32_t kErrReadTimeout = 459;
inline constexpr int32_t kErrOtherFailure = 450;
inline constexpr int32_t kErrServiceError = -510;

inline constexpr uint32_t kConnectTimeoutMs = 3500;
inline constexpr uint32_t kReadTimeoutMs = 12000;

// The most body an answer may carry. Service answers are a few kilobytes; a larger
// one is a fault of the other side and ends the exchange with kErrOtherFailure
// before it can take the program's memory.
inline constexpr size_t kMaxAnswerBytes = 8 * 1024 * 1024;

// Ends the exchanges running under it at once, from any thread; an exchange that
// starts after Cancel ends at once too (kErrOtherFailure). Shared by the requests of
// one owner, which cancels them when it goes away.
class THttpCancel {
 public:
  void Cancel();
  bool Cancelled() const { return cancelled_; }

 private:
  friend class THttpExchangeRun;
  // A running exchange's libcurl multi handle, woken from its wait by Cancel.
  bool Enter(void* multi);
  void Leave(void* multi);

  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::vector<void*> running_;
};

struct THttpRequest {
  std::string url;
  bool post = false;
  std::string formBody;              // for POST, already form-encoded
  std::vector<std::string> headers;  // "Name: value"
  uint32_t connectTimeoutMs = kConnectTimeoutMs;
  uint32_t readTimeoutMs = kReadTimeoutMs;  // longest wait with no bytes moving
  // The whole exchange ends by connectTimeoutMs + readTimeoutMs at the latest: an
  // answer that keeps trickling in would otherwise restart the read time-out forever.
  std::shared_ptr<THttpCancel> cancel;  // may be empty
};

struct THttpResponse {
  THttpMeasure measure;
  std::string body;
  std::string firstSetCookie;  // value of the first "Set-Cookie" header, if any
};

// Runs one request with a fresh libcurl handle. Never on the main thread: a request
// there would freeze the program, so that is a programming error and aborts.
THttpResponse HttpExchange(const THttpRequest& request);

// "a=b&c=d" from "a=b" fields: each name and value percent-encoded as UTF-8.
std::string FormEncode(const std::vector<std::string>& fields);

}  // namespace korvela
