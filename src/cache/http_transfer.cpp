#include "cache/http_transfer.h"

#include <curl/curl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <string_view>

#include "platform/tick_count.h"

namespace korvela {

struct THttpTransfer::Request {
  std::string body;
  int fd = -1;  // write the body here instead of into `body`
  // A range request: its first byte and length; rangeFrom -1 for a whole-file request.
  int64_t rangeFrom = -1;
  int64_t rangeLength = 0;
  int64_t passed = 0;          // bytes of a whole-file answer before the asked range, dropped
  int64_t received = 0;        // body bytes taken (for a range request: of the asked range)
  int64_t rangeStart = -1;     // from the Content-Range header
  long status = 0;             // of the answer being received (the last one after redirects)
  bool rangeComplete = false;  // the asked range is in; the rest of the answer was refused
  uint32_t lastActivity = 0;
  bool aborted = false;
  std::string failure;       // set by the callbacks
  std::exception_ptr error;  // thrown inside a callback; rethrown once libcurl has returned
  THttpTransfer* owner = nullptr;
};

namespace {

CURL* Easy(void* p) { return static_cast<CURL*>(p); }
CURLM* Multi(void* p) { return static_cast<CURLM*>(p); }

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

std::string RangeText(int64_t from, int64_t to) { return std::to_string(from) + "-" + std::to_string(to); }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

int64_t LeadingNumber(std::string_view text) {
  int64_t value = -1;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

void TakeHeader(THttpTransfer::Request& r, std::string_view line) {
  r.lastActivity = TickCount();
  if (StartsWithNoCase(line, "HTTP/")) {
    // A new answer begins (a redirect was followed): what the last one said no longer counts.
    const auto space = line.find(' ');
    r.status = space == std::string_view::npos ? 0 : static_cast<long>(LeadingNumber(line.substr(space + 1)));
    r.rangeStart = -1;
    return;
  }
  static constexpr std::string_view kRange = "content-range: bytes ";
  if (line.size() > kRange.size() && StartsWithNoCase(line, kRange))
    r.rangeStart = LeadingNumber(line.substr(kRange.size()));
}

void Store(THttpTransfer::Request& r, std::string_view data) {
  if (r.fd < 0) {
    r.body.append(data);
    return;
  }
  for (size_t done = 0; done < data.size();) {
    const ssize_t w = ::write(r.fd, data.data() + done, data.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) throw THttpError(std::string("cannot write the file: ") + std::strerror(errno));
    done += static_cast<size_t>(w);
  }
}

// Takes one piece of the body; returns how much libcurl may count as taken (less
// than `n` ends the transfer).
size_t TakeBody(THttpTransfer::Request& r, const char* data, size_t n) {
  r.lastActivity = TickCount();
  std::string_view piece(data, n);
  if (r.rangeFrom >= 0) {
    // An error page is not file data; the status fails the request afterwards.
    if (r.status >= 300) return n;
    if (r.status == 206) {
      if (r.received == 0 && r.rangeStart != r.rangeFrom) {
        r.failure = "the server did not answer the range " + RangeText(r.rangeFrom, r.rangeFrom + r.rangeLength - 1);
        return 0;
      }
    } else {
      // The whole file came instead of the range: pass over what lies before it.
      const auto skip = static_cast<size_t>(std::min<int64_t>(r.rangeFrom - r.passed, piece.size()));
      r.passed += static_cast<int64_t>(skip);
      piece.remove_prefix(skip);
    }
    const auto room = static_cast<size_t>(r.rangeLength - r.received);
    const bool beyond = piece.size() > room;
    piece = piece.substr(0, room);
    // Only the asked range is kept; once it is in, the rest of a longer answer is refused.
    r.rangeComplete = r.received + static_cast<int64_t>(piece.size()) == r.rangeLength && (beyond || r.status != 206);
  }
  if (!piece.empty()) {
    Store(r, piece);
    r.received += static_cast<int64_t>(piece.size());
    const auto& onWork = r.owner->OnWork;
    if (onWork && !onWork(r.received)) {
      r.aborted = true;
      return 0;
    }
  }
  // A pause the handler took is not the server's silence.
  r.lastActivity = TickCount();
  return r.rangeComplete ? 0 : n;
}

// libcurl callbacks: nothing may unwind through libcurl, so an exception is kept
// and the transfer ends; Perform throws it once libcurl has returned.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<THttpTransfer::Request*>(user);
  try {
    TakeHeader(*r, std::string_view(data, size * count));
    return size * count;
  } catch (...) {
    r->error = std::current_exception();
    return 0;
  }
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<THttpTransfer::Request*>(user);
  try {
    return TakeBody(*r, data, size * count);
  } catch (...) {
    r->error = std::current_exception();
    return 0;
  }
}

}  // namespace

THttpTransfer::THttpTransfer() {
  static CurlGlobal global;
  multi_ = curl_multi_init();
  easy_ = curl_easy_init();
}

THttpTransfer::~THttpTransfer() {
  curl_easy_cleanup(Easy(easy_));
  curl_multi_cleanup(Multi(multi_));
}

void THttpTransfer::Perform(Request& r) {
  CURL* easy = Easy(easy_);
  r.owner = this;
  char errorText[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  // Addresses come from the service: only the web's own protocols, also after a redirect.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 64L * 1024);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectTimeoutMs));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(TotalTimeoutMs));
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &r);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &r);

  CURLM* multi = Multi(multi_);
  curl_multi_add_handle(multi, easy);
  r.lastActivity = TickCount();
  std::string failure;
  try {
    for (;;) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        failure = "transfer failed";
        break;
      }
      if (running == 0 || r.error) break;
      if (ShouldStop && ShouldStop()) {
        failure = "Operation aborted";
        break;
      }
      if (ReadTimeoutMs != 0 && TicksSince(r.lastActivity) >= ReadTimeoutMs) {
        failure = "Read timed out";
        break;
      }
      curl_multi_poll(multi, nullptr, 0, 50, nullptr);
    }
  } catch (...) {
    r.error = std::current_exception();
  }
  CURLcode result = CURLE_OK;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) result = msg->data.result;
  curl_multi_remove_handle(multi, easy);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);

  if (r.error) std::rethrow_exception(r.error);
  if (!failure.empty()) throw THttpError(failure);
  if (r.aborted) throw THttpError("Operation aborted");
  if (!r.failure.empty()) throw THttpError(r.failure);
  if (result != CURLE_OK && !r.rangeComplete) throw THttpError(errorText[0] ? errorText : curl_easy_strerror(result));
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) throw THttpError("HTTP error " + std::to_string(status));
}

int64_t THttpTransfer::Head(const std::string& url) {
  CURL* easy = Easy(easy_);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(easy, CURLOPT_RANGE, nullptr);
  Request r;
  Perform(r);
  curl_off_t length = -1;
  curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  return length;
}

std::string THttpTransfer::GetRange(const std::string& url, int64_t from, int64_t to) {
  CURL* easy = Easy(easy_);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  const std::string range = RangeText(from, to);
  curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
  Request r;
  r.rangeFrom = from;
  r.rangeLength = to - from + 1;
  r.body.reserve(static_cast<size_t>(r.rangeLength));
  Perform(r);
  // Anything but the asked range would put foreign bytes into the file; a whole-file
  // answer gave its bytes of the range only.
  const bool rangeAnswer = r.status == 206 && r.rangeStart == from;
  const bool wholeAnswer = r.status == 200;
  if (!rangeAnswer && !wholeAnswer) throw THttpError("the server did not answer the range " + range);
  if (r.body.empty()) throw THttpError("the server answered the range " + range + " with no data");
  return std::move(r.body);
}

int64_t THttpTransfer::GetToFile(const std::string& url, int fd) {
  CURL* easy = Easy(easy_);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_RANGE, nullptr);
  Request r;
  r.fd = fd;
  Perform(r);
  return r.received;
}

}  // namespace korvela
