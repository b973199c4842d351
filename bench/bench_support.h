#pragma once

#include <filesystem>

#include "support/temp_dir.h"

namespace korvela::bench {

// Removes the private temporary root of the run when the program ends.
struct TempRootCleaner {
  ~TempRootCleaner() {
    std::error_code ec;
    std::filesystem::remove_all(test::TestRoot(), ec);
  }
};

}  // namespace korvela::bench
