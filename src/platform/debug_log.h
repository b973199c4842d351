#pragma once

#include <string_view>

namespace korvela {

// The program's only log: one line per call, written to standard error with a
// single write so lines from several threads never interleave. When the
// environment variable KORVELA_DEBUG_LOG names a file, the line is appended there too.
void DebugLog(std::string_view text);

}  // namespace korvela
