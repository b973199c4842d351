#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "fault_rules.h"
#include "request_log.h"

namespace httplib {
class Server;
}

namespace refservice {

// Serves the files below `root` (GET and HEAD, one byte range per request),
// spoiling answers as the fault rules say. `stopping` cuts stalls short.
void AddFileRoutes(httplib::Server& server, const std::filesystem::path& root, FaultRules& rules, RequestLog& log,
                   const std::atomic<bool>& stopping);

// Spoils requests to the protocol's paths (every POST, and GETs of `getPaths`) as
// the fault rules say, before they reach their handler: refuse, stall, answer with
// a status, dribble or flood. Each such request goes into `log` ("POST /telnet").
void AddProtocolFaults(httplib::Server& server, FaultRules& rules, RequestLog& log, const std::atomic<bool>& stopping,
                       std::vector<std::string> getPaths);

}  // namespace refservice
