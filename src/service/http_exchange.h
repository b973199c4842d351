#pragma once

#include <cstdint>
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

struct THttpRequest {
  std::string url;
  bool post = false;
  std::string formBody;               // for POST, already form-encoded
  std::vector<std::string> headers;   // "Name: value"
  uint32_t connectTimeoutMs = kConnectTimeoutMs;
  uint32_t readTimeoutMs = kReadTimeoutMs;  // longest wait with no bytes moving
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
