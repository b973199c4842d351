#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace korvela {

// The few HTTP requests of the update program (http and https only, redirects
// followed, a stalled transfer given up after a minute).

// GET: the body of a 2xx answer, at most `maxBytes` long.
std::optional<std::string> HttpGetText(const std::string& url, size_t maxBytes);
// HEAD: the announced content length; -1 when the request fails or none is announced.
int64_t HttpContentLength(const std::string& url);
// GET: writes the body of a 2xx answer into `out`; false on any error.
bool HttpGetToFile(const std::string& url, std::FILE* out);

}  // namespace korvela
