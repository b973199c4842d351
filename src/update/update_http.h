#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace korvela {

// The few HTTP requests of the update program (http and https only, redirects
// followed but never from https to http, a stalled transfer given up after a
// minute, every request ended after its deadline).
struct THttpSettings {
  std::chrono::milliseconds deadline;
  std::string caFile;  // certificate authorities trusted besides the system's; empty: none
};

// GET: the body of a 2xx answer, at most `maxBytes` long.
std::optional<std::string> HttpGetText(const std::string& url, size_t maxBytes, const THttpSettings& settings);
// HEAD: the announced content length; -1 when the request fails or none is announced.
int64_t HttpContentLength(const std::string& url, const THttpSettings& settings);
// GET: writes the body of a 2xx answer into `out`, at most `maxBytes` of it: a body
// that runs past them is an error as soon as it does. "" on success, otherwise
// what went wrong, for the log.
std::string HttpGetToFile(const std::string& url, std::FILE* out, int64_t maxBytes, const THttpSettings& settings);

}  // namespace korvela
