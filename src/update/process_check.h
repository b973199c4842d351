#pragma once

#include <filesystem>

namespace korvela {

// True when a running process executes the file `path` (its /proc/<pid>/exe names
// it, ignoring case). Processes that cannot be inspected are skipped.
bool IsExeRunning(const std::filesystem::path& path);

// Single instance per installed program file: takes a lock keyed on the full path
// of `programFile` and holds it until the process ends. False when another process
// holds it.
bool TakeInstanceLock(const std::filesystem::path& programFile);

}  // namespace korvela
