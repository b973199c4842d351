#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace korvela::bench {

// Removes the private temporary root of the run when the program ends.
struct TempRootCleaner {
  ~TempRootCleaner() {
    std::error_code ec;
    std::filesystem::remove_all(test::TestRoot(), ec);
  }
};

// Resident memory of a process together with all its descendants, read from
// /proc/<pid>/smaps_rollup of each. Rss counts every page a process has in
// memory, so a library page shared by two processes counts twice; Pss splits
// such pages among the processes that share them. Both sides of a comparison
// are summed the same way. Processes whose name is in `leaveOut` are left out
// together with their descendants.
struct TreeMemory {
  double rssMiB = 0;
  double pssMiB = 0;
  std::string processes;  // "name rss, ..." of each process counted
};

inline TreeMemory MemoryOfTree(pid_t root, const std::set<std::string>& leaveOut = {}) {
  namespace fs = std::filesystem;
  std::map<pid_t, std::vector<pid_t>> children;
  std::map<pid_t, std::string> names;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream statFile(entry.path() / "stat");
    std::string stat;
    std::getline(statFile, stat);
    // "pid (comm) state ppid ...": the name may hold blanks, the last ')' ends it.
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || state == 'Z') continue;
    names[std::stoi(pid)] = stat.substr(open + 1, close - open - 1);
    children[ppid].push_back(std::stoi(pid));
  }
  TreeMemory total;
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    const pid_t pid = todo.back();
    todo.pop_back();
    if (names.count(pid) == 0 || leaveOut.count(names[pid]) != 0) continue;
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    double rssKiB = 0, pssKiB = 0;
    for (std::string line; std::getline(rollup, line);) {
      std::istringstream in(line);
      std::string key;
      double kib = 0;
      in >> key >> kib;
      if (key == "Rss:") rssKiB = kib;
      if (key == "Pss:") pssKiB = kib;
    }
    total.rssMiB += rssKiB / 1024;
    total.pssMiB += pssKiB / 1024;
    char part[160];
    std::snprintf(part, sizeof part, "%s%s %.0f", total.processes.empty() ? "" : ", ", names[pid].c_str(),
                  rssKiB / 1024);
    total.processes += part;
    for (pid_t child : children[pid]) todo.push_back(child);
  }
  return total;
}

}  // namespace korvela::bench
