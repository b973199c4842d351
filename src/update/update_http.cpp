#include "update/update_http.h"

#include <curl/curl.h>

#include <memory>

namespace korvela {
namespace {

using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

CurlPtr NewRequest(const std::string& url) {
  CurlPtr curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return curl;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  return curl;
}

bool Perform(CURL* c) {
  if (curl_easy_perform(c) != CURLE_OK) return false;
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status >= 200 && status < 300;
}

struct TextSink {
  std::string text;
  size_t maxBytes;
};

size_t AppendText(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<TextSink*>(user);
  const size_t n = size * count;
  if (sink->text.size() + n > sink->maxBytes) return 0;  // aborts the transfer
  sink->text.append(data, n);
  return n;
}

size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
  return std::fwrite(data, 1, size * count, static_cast<std::FILE*>(user));
}

}  // namespace

std::optional<std::string> HttpGetText(const std::string& url, size_t maxBytes) {
  CurlPtr curl = NewRequest(url);
  if (!curl) return std::nullopt;
  TextSink sink{{}, maxBytes};
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendText);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
  if (!Perform(curl.get())) return std::nullopt;
  return std::move(sink.text);
}

int64_t HttpContentLength(const std::string& url) {
  CurlPtr curl = NewRequest(url);
  if (!curl) return -1;
  curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
  if (!Perform(curl.get())) return -1;
  curl_off_t length = -1;
  if (curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return -1;
  return length;
}

bool HttpGetToFile(const std::string& url, std::FILE* out) {
  CurlPtr curl = NewRequest(url);
  if (!curl) return false;
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, WriteToFile);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, out);
  return Perform(curl.get()) && std::fflush(out) == 0;
}

}  // namespace korvela
