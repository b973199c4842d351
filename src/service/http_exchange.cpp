/*
 * Runs single blocking HTTP requests through libcurl and turns each outcome into one response
 * record holding body, first cookie, time stamps and an error code. A stack-held Transfer links
 * the request to the libcurl callbacks, which fill the response and note why they stopped a
 * transfer. The multi-handle loop carries the transfer while a shared cancel object may wake it
 * from another thread. Afterwards the libcurl result, the HTTP status and the Transfer flags
 * together decide LastError. Whatever is read from the easy handle has to be read before its
 * cleanup.
 */
#include "service/http_exchange.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <strings.h>

#include "platform/debug_log.h"
#include "platform/main_thread.h"
#include "platform/tick_count.h"

namespace korvela {
namespace {

// State the callbacks share for one exchange. It lives on the stack of HttpExchange and points
// into its response, so it must outlive the transfer.
struct Transfer {
  CURL* curl = nullptr;
  THttpResponse* out = nullptr;
  uint32_t readTimeoutMs = kReadTimeoutMs;
  const THttpCancel* cancel = nullptr;
  // No real byte total is negative, so the first progress call always records an activity time
  // instead of measuring idleness from tick 0.
  curl_off_t lastBytes = -1;
  uint32_t lastActivity = 0;
  bool readTimedOut = false;
  bool headerSeen = false;
  bool tooLarge = false;
  bool cancelled = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // An answer of exactly kMaxAnswerBytes still passes; the block that would go beyond it is
  // dropped whole. Returning fewer bytes than offered is how libcurl is told to stop.
  if (t->out->body.size() + n > kMaxAnswerBytes) {
    t->tooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  t->out->body.append(data, n);
  return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  constexpr std::string_view kName = "set-cookie:";
  // The header data has no terminating zero, so the length test must come before the compare.
  // Header names are matched in any case, and headerSeen makes the first match win even when its
  // value is empty.
  if (!t->headerSeen && line.size() > kName.size() && strncasecmp(line.data(), kName.data(), kName.size()) == 0) {
    std::string_view value = line.substr(kName.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
    t->out->firstSetCookie = std::string(value);
    t->headerSeen = true;
  }
  return n;
}

// Cancellation, and the read time-out: once connected, no byte moving for
// readTimeoutMs ends the exchange.
int OnProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  if (t->cancel != nullptr && t->cancel->Cancelled()) {
    t->cancelled = true;
    return 1;
  }
  const uint32_t now = TickCount();
  // A running figure only; HttpExchange replaces it with the final download size when libcurl can
  // supply it.
  t->out->measure.WorkCount = static_cast<int32_t>(dlnow);
  curl_off_t connectUs = 0;
  curl_easy_getinfo(t->curl, CURLINFO_CONNECT_TIME_T, &connectUs);
  const curl_off_t bytes = dlnow + ulnow;
  // A connect time of 0 means there is no connection yet, so the idle clock keeps restarting and
  // the connect time-out alone governs that phase. With a 12000 ms limit, a connection last active
  // at tick 5000 is ended by the first call after tick 17000.
  if (connectUs == 0 || bytes != t->lastBytes) {
    t->lastBytes = bytes;
    t->lastActivity = now;
    return 0;
  }
  if (TicksBetween(t->lastActivity, now) > t->readTimeoutMs) {
    t->readTimedOut = true;
    return 1;
  }
  return 0;
}

// Converts libcurl's microseconds since the start into a tick stamp: start 1000 and 250000 us give
// 1250. A phase that was not reached gives 0.
uint32_t Stamp(CURL* curl, CURLINFO info, uint32_t start) {
  curl_off_t us = 0;
  if (curl_easy_getinfo(curl, info, &us) != CURLE_OK || us <= 0) return 0;
  return start + static_cast<uint32_t>(us / 1000);
}

// Prefers the operating system's error number from the failed connect, send or receive, and uses
// the fallback when libcurl recorded none.
int32_t SocketErrorOr(CURL* curl, int32_t fallback) {
  long err = 0;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &err);
  return err != 0 ? static_cast<int32_t>(err) : fallback;
}

// Both public functions call this first; call_once lets several threads arrive together and still
// initialises libcurl once.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string FormEncode(const std::vector<std::string>& fields) {
  GlobalInit();
  CURL* curl = curl_easy_init();
  std::string out;
  auto escape = [&](const std::string& s) {
    char* e = curl_easy_escape(curl, s.data(), static_cast<int>(s.size()));
    std::string r = e == nullptr ? std::string() : std::string(e);
    curl_free(e);
    return r;
  };
  for (const std::string& field : fields) {
    // Only the first "=" separates name from value, so "a=b=c d" becomes "a=b%3Dc%20d". A field
    // without "=" is sent as a bare name.
    const size_t eq = field.find('=');
    if (!out.empty()) out += '&';
    out += escape(field.substr(0, eq));
    if (eq != std::string::npos) out += '=' + escape(field.substr(eq + 1));
  }
  curl_easy_cleanup(curl);
  return out;
}

void THttpCancel::Cancel() {
  // Flag and wake-ups share one lock with Enter: an exchange is either registered in time to be
  // woken or sees the flag and does not start. Leave takes the same lock, so no handle is woken
  // after its exchange has removed it.
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  for (void* multi : running_) curl_multi_wakeup(static_cast<CURLM*>(multi));
}

bool THttpCancel::Enter(void* multi) {
  std::lock_guard lock(mutex_);
  if (cancelled_) return false;
  running_.push_back(multi);
  return true;
}

void THttpCancel::Leave(void* multi) {
  std::lock_guard lock(mutex_);
  std::erase(running_, multi);
}

// Drives one easy handle through its own multi handle, so that a cancel can wake
// the wait at once instead of at libcurl's next progress call (up to a second away).
class THttpExchangeRun {
 public:
  static CURLcode Perform(CURL* curl, THttpCancel* cancel, Transfer& t) {
    CURLM* multi = curl_multi_init();
    if (multi == nullptr) return CURLE_OUT_OF_MEMORY;
    curl_multi_add_handle(multi, curl);
    // This result stands when Enter refuses because the cancel came first; the transfer is then
    // never driven.
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    if (cancel == nullptr || cancel->Enter(multi)) {
      result = CURLE_OK;
      int running = 1;
      while (running > 0) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
          result = CURLE_RECV_ERROR;
          break;
        }
        // The progress callback ends a cancelled transfer; a state in which libcurl
        // does not call it is left here.
        if (running > 0 && cancel != nullptr && cancel->Cancelled()) {
          result = CURLE_ABORTED_BY_CALLBACK;
          break;
        }
        // Waits for socket activity, a libcurl timer, a wake-up or one second. A wake-up sent just
        // before the wait is kept by libcurl and ends it at once, so it is not lost.
        if (running > 0 && curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
          result = CURLE_RECV_ERROR;
          break;
        }
      }
      int left = 0;
      // The loop's CURLE_OK only means that driving the transfer worked. The transfer's own
      // result, such as a time-out or a refused connection, arrives in this message.
      while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE) result = msg->data.result;
      // Must come before curl_multi_cleanup, or Cancel could wake a freed handle.
      if (cancel != nullptr) cancel->Leave(multi);
    }
    // Covers cancels that OnProgress did not see: a refused start and the exit from the loop
    // above.
    if (result == CURLE_ABORTED_BY_CALLBACK && cancel != nullptr && cancel->Cancelled()) t.cancelled = true;
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    return result;
  }
};

THttpResponse HttpExchange(const THttpRequest& request) {
  if (IsMainThread()) {
    DebugLog("Error.HttpExchange: a service request on the main thread");
    std::abort();
  }
  GlobalInit();
  THttpResponse response;
  THttpMeasure& m = response.measure;
  m.OnStartTime = TickCount();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    m.LastError = kErrOtherFailure;
    m.OnFinishedTime = TickCount();
    return response;
  }
  Transfer t;
  t.curl = curl;
  t.out = &response;
  t.readTimeoutMs = request.readTimeoutMs;
  t.cancel = request.cancel.get();
  curl_slist* headers = nullptr;
  // libcurl copies each string but not the list itself, which therefore stays allocated until the
  // transfer is over.
  for (const std::string& h : request.headers) headers = curl_slist_append(headers, h.c_str());

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  // Any other scheme fails inside libcurl and ends as kErrOtherFailure.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its time-outs, which would not suit requests running on
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeoutMs));
  // With the defaults this is 3500 + 12000 = 15500 ms, counted from the start of the transfer.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(request.connectTimeoutMs) + static_cast<long>(request.readTimeoutMs));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Korvela");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  // Without this libcurl does not call OnProgress, and both the idle time-out and its cancel check
  // would be lost.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  if (request.post) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // The explicit size keeps libcurl from measuring the body as zero-terminated text. The body is
    // not copied, so the request must stay unchanged until Perform returns.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.formBody.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.formBody.c_str());
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode rc = THttpExchangeRun::Perform(curl, request.cancel.get(), t);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t connectUs = 0;
  curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectUs);
  switch (rc) {
    case CURLE_OK:
      // The transfer itself succeeded, so a status outside 2xx becomes the error: a 404 answer
      // gives LastError 404.
      if (status < 200 || status > 299) m.LastError = static_cast<int32_t>(status);
      break;
    // libcurl has one code for both time-outs; whether a connection was ever made tells them
    // apart, giving 458 or 459.
    case CURLE_OPERATION_TIMEDOUT: m.LastError = connectUs == 0 ? kErrConnectTimeout : kErrReadTimeout; break;
    case CURLE_ABORTED_BY_CALLBACK:
      // OnProgress aborts for two reasons, and a cancel takes precedence over an idle time-out.
      m.LastError = t.readTimedOut && !t.cancelled ? kErrReadTimeout : kErrOtherFailure;
      break;
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: m.LastError = SocketErrorOr(curl, kErrOtherFailure); break;
    default: m.LastError = kErrOtherFailure; break;
  }
  // ResponseCode may still be 200 here, so callers have to look at LastError too. The partial body
  // is released rather than handed on.
  if (t.tooLarge) {
    m.LastError = kErrOtherFailure;
    response.body.clear();
    response.body.shrink_to_fit();
    DebugLog("Error.HttpExchange: the answer of " + request.url + " is larger than " + std::to_string(kMaxAnswerBytes) +
             " bytes");
  }
  m.ResponseCode = status > 0 ? static_cast<int32_t>(status) : -1;
  m.OnResolvedTime = Stamp(curl, CURLINFO_NAMELOOKUP_TIME_T, m.OnStartTime);
  m.OnConnectedTime = Stamp(curl, CURLINFO_CONNECT_TIME_T, m.OnStartTime);
  m.BeginWorkTime = Stamp(curl, CURLINFO_PRETRANSFER_TIME_T, m.OnStartTime);
  m.EndWorkTime = Stamp(curl, CURLINFO_TOTAL_TIME_T, m.OnStartTime);
  curl_off_t downloaded = 0;
  if (curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &downloaded) == CURLE_OK)
    m.WorkCount = static_cast<int32_t>(downloaded);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  m.OnFinishedTime = TickCount();
  return response;
}

}  // namespace korvela
