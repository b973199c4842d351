/*
 * Checks where the program's own, user and runtime folders are found. The expected paths lie under
 * the test root, so the XDG variables and HOME must already point there; tests that change a
 * variable put it back, because the environment is shared by the whole process.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace korvela {
namespace {

TEST(Folders, ProgramFolderHoldsTheRunningBinary) {
  EXPECT_TRUE(std::filesystem::exists(ProgramFile()));
  EXPECT_EQ(ProgramFile().parent_path(), ProgramFolder());
  EXPECT_EQ(ProgramBaseName(), "platform_tests");
}

TEST(Folders, UserFoldersFollowXdgThenHome) {
  EXPECT_EQ(UserDataFolder(), test::TestRoot() / "data" / "korvela");
  EXPECT_EQ(UserCacheHome(), test::TestRoot() / "cache");
  const std::string saved = getenv("XDG_DATA_HOME");
  ::setenv("XDG_DATA_HOME", "", 1);
  // An empty variable counts as unset, so the path falls back to the one under the home folder.
  EXPECT_EQ(UserDataFolder(), test::TestRoot() / "home" / ".local/share/korvela");
  ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

TEST(Folders, RuntimeFolderIsPrivate) {
  const auto dir = RuntimeFolder();
  ASSERT_EQ(dir, test::TestRoot() / "runtime" / "korvela");
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A mode widened by someone is narrowed again.
  ::chmod(dir.c_str(), 0755);
  EXPECT_EQ(RuntimeFolder(), dir);
  ::stat(dir.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Folders, RuntimeFolderRefusesSomethingThatIsNotAFolder) {
  test::TempDir tmp;
  const std::string saved = getenv("XDG_RUNTIME_DIR");
  ::setenv("XDG_RUNTIME_DIR", tmp.path().c_str(), 1);
  ::symlink("/tmp", (tmp / "korvela").c_str());
  // The link leads to a real folder, yet it is refused, and the refusal shows as an empty path.
  EXPECT_TRUE(RuntimeFolder().empty());
  ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace
}  // namespace korvela
