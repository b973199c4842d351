#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

#include "support/temp_dir.h"
#include "support/virtual_display.h"

namespace korvela::bench {

// Runs a benchmark that shows windows: on an own Xvfb display, with GTK up and the
// user folders and temporary files of the run kept private and removed after it.
// The exit status for main().
inline int RunOnOwnDisplay(const std::function<void()>& run) {
  test::IsolateUserFolders();
  {
    test::VirtualDisplay display;
    if (!gtk_init_check(nullptr, nullptr)) return 1;
    run();
  }
  std::error_code ec;
  std::filesystem::remove_all(test::TestRoot(), ec);
  return 0;
}

// The value at fraction `p` (0.5: the median) of the sorted values.
inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

}  // namespace korvela::bench
