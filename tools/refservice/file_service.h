#pragma once

#include <atomic>
#include <filesystem>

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

// Spoils requests to the protocol's paths (POST) as the fault rules say, before
// they reach their handler: refuse, stall or answer with a status.
void AddProtocolFaults(httplib::Server& server, FaultRules& rules, const std::atomic<bool>& stopping);

}  // namespace refservice
