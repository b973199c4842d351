#include "cache/http_transfer.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cstring>

#include "platform/tick_count.h"

namespace korvela {

struct THttpTransfer::Request {
  std::string body;
  int fd = -1;          // write the body here instead of into `body`
  int64_t received = 0;
  int64_t rangeStart = -1;  // from the Content-Range header
  uint32_t lastActivity = 0;
  bool aborted = false;
  std::string failure;  // set by the callbacks
  THttpTransfer* owner = nullptr;
};

namespace {

CURL* Easy(void* p) { return static_cast<CURL*>(p); }
CURLM* Multi(void* p) { return static_cast<CURLM*>(p); }

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<THttpTransfer::Request*>(user);
  const size_t n = size * count;
  r->lastActivity = TickCount();
  const std::string line(data, n);
  static const char kRange[] = "content-range: bytes ";
  if (line.size() > sizeof kRange - 1 && strncasecmp(line.c_str(), kRange, sizeof kRange - 1) == 0)
    r->rangeStart = std::atoll(line.c_str() + sizeof kRange - 1);
  return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<THttpTransfer::Request*>(user);
  const size_t n = size * count;
  if (r->fd >= 0) {
    for (size_t done = 0; done < n;) {
      const ssize_t w = ::write(r->fd, data + done, n - done);
      if (w <= 0) {
        r->failure = std::string("cannot write the file: ") + std::strerror(errno);
        return 0;
      }
      done += static_cast<size_t>(w);
    }
  } else {
    r->body.append(data, n);
  }
  r->received += static_cast<int64_t>(n);
  const auto& onWork = r->owner->OnWork;
  if (onWork && !onWork(r->received)) {
    r->aborted = true;
    return 0;
  }
  // A pause the handler took is not the server's silence.
  r->lastActivity = TickCount();
  return n;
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
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      failure = "transfer failed";
      break;
    }
    if (running == 0) break;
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
  CURLcode result = CURLE_OK;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) result = msg->data.result;
  curl_multi_remove_handle(multi, easy);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);

  if (!failure.empty()) throw THttpError(failure);
  if (r.aborted) throw THttpError("Operation aborted");
  if (!r.failure.empty()) throw THttpError(r.failure);
  if (result != CURLE_OK) throw THttpError(errorText[0] ? errorText : curl_easy_strerror(result));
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
  const std::string range = std::to_string(from) + "-" + std::to_string(to);
  curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
  Request r;
  r.body.reserve(static_cast<size_t>(to - from + 1));
  Perform(r);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  // Anything but the asked range would put foreign bytes into the file.
  const bool rangeAnswer = status == 206 && r.rangeStart == from;
  const bool wholeFromStart = status == 200 && from == 0;
  if (!rangeAnswer && !wholeFromStart) throw THttpError("the server did not answer the range " + range);
  if (r.body.empty()) throw THttpError("the server answered the range " + range + " with no data");
  if (static_cast<int64_t>(r.body.size()) > to - from + 1) r.body.resize(static_cast<size_t>(to - from + 1));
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
