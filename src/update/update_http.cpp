/*
 * Makes the update's blocking GET and HEAD requests with libcurl. Each public request first puts
 * its address through WhyRefusedAddress, then gets a handle from NewRequest, adds its own sink or
 * the HEAD switch and runs it in Perform, which turns transport errors and statuses outside 2xx
 * into text. The sinks live on the caller's stack and count bytes, so a body that passes its limit
 * is stopped from within the write callback. Each request has its own handle, and nothing is
 * shared between calls.
 */
#include "update/update_http.h"

#include <curl/curl.h>
#include <gio/gio.h>
#include <glib.h>

#include <memory>

namespace korvela {
namespace {

using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using UrlPtr = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
using CurlText = std::unique_ptr<char, decltype(&curl_free)>;

bool IsHttps(const std::string& url) { return g_ascii_strncasecmp(url.c_str(), "https:", 6) == 0; }

// curl_url_get allocates the text and curl_free must release it, so the result owns it; it is null
// when the address lacks that part.
CurlText UrlPart(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) text = nullptr;
  return CurlText(text, curl_free);
}

// A host that names this computer: "localhost" (which libcurl resolves itself, to
// loopback only) or a loopback address (127.0.0.0/8, ::1).
bool IsLoopbackHost(std::string host) {
  if (g_ascii_strcasecmp(host.c_str(), "localhost") == 0) return true;
  // libcurl's parser keeps the brackets of an IPv6 host, which GInetAddress does not read: "[::1]"
  // becomes "::1".
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // Text that is no numeric address gives null, so a host name other than "localhost" does not
  // count as loopback, whatever it would resolve to.
  std::unique_ptr<GInetAddress, decltype(&g_object_unref)> address(g_inet_address_new_from_string(host.c_str()),
                                                                   g_object_unref);
  return address && g_inet_address_get_is_loopback(address.get());
}

// Sets what all the requests share; null when libcurl gives no handle, which the callers test.
// libcurl copies string options, so the url and caFile need not outlive this call.
CurlPtr NewRequest(const std::string& url, const THttpSettings& settings) {
  CurlPtr curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return curl;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // What was asked for over https is never taken over plain http; under the key's
  // rule no redirect leads to plain http at all, as its host is not checked.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR,
                   settings.httpsBeyondLoopback || IsHttps(url) ? "https" : "http,https");
  if (!settings.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings.caFile.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // Less than 1 byte per second for 60 seconds counts as stalled. A server that sends a slow
  // trickle passes this test and is ended by the total deadline below.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  // To libcurl a timeout of 0 means no limit, so the deadline has to be above 0 to have an effect.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.deadline.count()));
  return curl;
}

// "" for a 2xx answer, otherwise what went wrong.
std::string Perform(CURL* c, std::chrono::milliseconds deadline) {
  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  const CURLcode code = curl_easy_perform(c);
  // The handle outlives the local array, so it must not go on pointing at it.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  // libcurl gives this one code for a slow connect, a stall and the total limit; the elapsed time
  // tells them apart. With a deadline of 300000 ms, a stall ended after 60000000 microseconds
  // gives 60000, which is below it, so libcurl's own message is returned instead.
  if (code == CURLE_OPERATION_TIMEDOUT) {
    curl_off_t micros = 0;
    curl_easy_getinfo(c, CURLINFO_TOTAL_TIME_T, &micros);
    if (micros / 1000 >= deadline.count()) return "not done within " + std::to_string(deadline.count()) + " ms";
  }
  if (code != CURLE_OK) return *detail != '\0' ? detail : curl_easy_strerror(code);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // To libcurl a 404 is a completed transfer, so its body has already gone to the sink by now; the
  // caller has to go by the returned text, not by what arrived.
  if (status < 200 || status >= 300) return "status " + std::to_string(status);
  return {};
}

struct TextSink {
  std::string text;
  size_t maxBytes;
};

// A return value below the size handed over makes libcurl fail the transfer. A body of exactly
// maxBytes still fits; a chunk that would pass the limit is dropped whole.
size_t AppendText(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<TextSink*>(user);
  const size_t n = size * count;
  if (sink->text.size() + n > sink->maxBytes) return 0;  // aborts the transfer
  sink->text.append(data, n);
  return n;
}

struct FileSink {
  std::FILE* out;
  int64_t left;  // bytes still allowed
  // Tells a body that is too long from an fwrite that fell short, since libcurl reports both as
  // the same write error.
  bool overrun = false;
};

size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<FileSink*>(user);
  const size_t n = size * count;
  // With 100 bytes left, chunks of 60 and 40 bring left to 0, and one more byte sets overrun
  // before anything of it is written.
  if (static_cast<int64_t>(n) > sink->left) {
    sink->overrun = true;
    return 0;  // aborts the transfer
  }
  sink->left -= static_cast<int64_t>(n);
  return std::fwrite(data, 1, n, sink->out);
}

void Tell(std::string* why, std::string text) {
  if (why != nullptr) *why = std::move(text);
}

}  // namespace

std::string WhyRefusedAddress(const std::string& url, const THttpSettings& settings) {
  if (!settings.httpsBeyondLoopback) return {};
  UrlPtr parsed(curl_url(), curl_url_cleanup);
  // With flags 0 libcurl does not guess a scheme, so an address such as "host/file" is refused
  // here.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return "not an address";
  const CurlText scheme = UrlPart(parsed.get(), CURLUPART_SCHEME);
  const CurlText host = UrlPart(parsed.get(), CURLUPART_HOST);
  if (!scheme || !host) return "not an address";
  if (g_ascii_strcasecmp(scheme.get(), "https") == 0) return {};
  if (g_ascii_strcasecmp(scheme.get(), "http") != 0) return "neither https nor http";
  if (!IsLoopbackHost(host.get())) return "plain http beyond this computer is refused";
  return {};
}

std::optional<std::string> HttpGetText(const std::string& url, size_t maxBytes, const THttpSettings& settings,
                                       std::string* why) {
  if (std::string refused = WhyRefusedAddress(url, settings); !refused.empty()) {
    Tell(why, std::move(refused));
    return std::nullopt;
  }
  CurlPtr curl = NewRequest(url, settings);
  if (!curl) {
    Tell(why, "no request");
    return std::nullopt;
  }
  TextSink sink{{}, maxBytes};
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendText);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
  if (std::string error = Perform(curl.get(), settings.deadline); !error.empty()) {
    Tell(why, std::move(error));
    return std::nullopt;
  }
  return std::move(sink.text);
}

int64_t HttpContentLength(const std::string& url, const THttpSettings& settings, std::string* why) {
  if (std::string refused = WhyRefusedAddress(url, settings); !refused.empty()) {
    Tell(why, std::move(refused));
    return -1;
  }
  CurlPtr curl = NewRequest(url, settings);
  if (!curl) {
    Tell(why, "no request");
    return -1;
  }
  curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
  if (std::string error = Perform(curl.get(), settings.deadline); !error.empty()) {
    Tell(why, std::move(error));
    return -1;
  }
  curl_off_t length = -1;
  // libcurl itself sets -1 when the answer announced no length.
  if (curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return -1;
  return length;
}

std::string HttpGetToFile(const std::string& url, std::FILE* out, int64_t maxBytes, const THttpSettings& settings) {
  if (std::string refused = WhyRefusedAddress(url, settings); !refused.empty()) return refused;
  CurlPtr curl = NewRequest(url, settings);
  if (!curl) return "no request";
  FileSink sink{out, maxBytes};
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, WriteToFile);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
  const std::string error = Perform(curl.get(), settings.deadline);
  // Tested before the transport error, because the aborted transfer also fills error, with a text
  // that says less.
  if (sink.overrun) return "more than the announced " + std::to_string(maxBytes) + " bytes";
  // The last bytes may still sit in the stream's buffer, so a full disk can first show here. The
  // stream stays open for the caller to close.
  if (error.empty() && std::fflush(out) != 0) return "cannot write the file";
  return error;
}

}  // namespace korvela
