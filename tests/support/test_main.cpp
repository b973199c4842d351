// Test entry: isolates the process from the user's real folders, so settings,
// caches and sockets made by a test never touch the machine's own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "support/temp_dir.h"

int main(int argc, char** argv) {
  korvela::test::IsolateUserFolders();
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(korvela::test::TestRoot(), ec);
  return result;
}
