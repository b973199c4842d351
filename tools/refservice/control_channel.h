#pragma once

#include <cstdio>
#include <functional>

#include "fault_rules.h"
#include "request_log.h"

namespace refservice {

// Reads commands from `in`, one a line, answering each on `out`:
//   FAULT <rule words>   add a fault rule (see FaultRule)        -> OK | ERR <why>
//   CLEAR                drop every rule                         -> OK
//   REQUESTS             the requests since the last REQUESTS    -> one line each, then END
// Returns when `in` ends; the caller then stops the service.
void RunControlChannel(int inFd, FILE* out, FaultRules& rules, RequestLog& log);

}  // namespace refservice
