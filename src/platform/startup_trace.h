#pragma once

#include <string_view>

namespace korvela {

// With KORVELA_STARTUP_TRACE set, logs "Startup.<stage> <ms>", the monotonic
// clock in milliseconds (the same clock in every process), so a launch can be
// taken apart stage by stage. Nothing otherwise.
void TraceStartup(std::string_view stage);

}  // namespace korvela
