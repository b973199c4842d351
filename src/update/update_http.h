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
  // Plain http only from this computer (a loopback address or "localhost"), and
  // redirects to https only: what a build with an update key asks for.
  bool httpsBeyondLoopback = false;
};

// "" when `url` may be asked for under `settings`; otherwise why not. Read with
// libcurl's own address parser, so the host checked is the host it connects to.
std::string WhyRefusedAddress(const std::string& url, const THttpSettings& settings);

// GET: the body of a 2xx answer, at most `maxBytes` long; otherwise nullopt, and
// what went wrong in `why` when given.
std::optional<std::string> HttpGetText(const std::string& url, size_t maxBytes, const THttpSettings& settings,
                                       std::string* why = nullptr);
// HEAD: the announced content length; -1 when the request fails (why in `why` when
// given) or none is announced.
int64_t HttpContentLength(const std::string& url, const THttpSettings& settings, std::string* why = nullptr);
// GET: writes the body of a 2xx answer into `out`, at most `maxBytes` of it: a body
// that runs past them is an error as soon as it does. "" on success, otherwise
// what went wrong, for the log.
std::string HttpGetToFile(const std::string& url, std::FILE* out, int64_t maxBytes, const THttpSettings& settings);

}  // namespace korvela
