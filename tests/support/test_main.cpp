// Test entry: isolates the process from the user's real folders, so settings,
// caches and sockets made by a test never touch the machine's own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "support/temp_dir.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const fs::path& root = korvela::test::TestRoot();
  for (const char* name : {"home", "data", "cache", "runtime"}) fs::create_directories(root / name);
  fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
  ::unsetenv("KORVELA_DEBUG_LOG");
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ec;
  fs::remove_all(root, ec);
  return result;
}
