/*
 * Checks reading version data out of program files, with the running test binary as the sample
 * that has such data. The expected texts come from the values its build was given, such as
 * KORVELA_TEST_FILE_VERSION. The other tests cover files without version data and what an object
 * keeps or drops when its path is set again.
 */
#include "state/version_info.h"

#include <gtest/gtest.h>

#include "platform/folders.h"
#include "support/temp_dir.h"

namespace korvela {
namespace {

TEST(VersionInfo, ReadsTheSectionTheBuildStamped) {
  TVersionInfo info;
  info.SetFilePath(ProgramFile().string());
  EXPECT_EQ(info.FilePath(), ProgramFile().string());
  EXPECT_EQ(info.CommpanyName(), "Korvela");
  EXPECT_EQ(info.ProductName(), "Korvela");
  EXPECT_EQ(info.InternalName(), "state_tests");
  EXPECT_EQ(info.FileDescription(), "Korvela test state_tests");
  EXPECT_EQ(info.FileVersion(), KORVELA_TEST_FILE_VERSION);
  EXPECT_EQ(info.ProductVersion(), KORVELA_TEST_FILE_VERSION);
  EXPECT_EQ(info.LegalTrademarks(), "");
  // The first word is the signature of a Windows VS_FIXEDFILEINFO block; the third carries the
  // major version in its upper 16 bits.
  EXPECT_EQ(info.FileInfo().VsFixedFileInfo[0], 0xFEEF04BDu);
  EXPECT_EQ(info.FileInfo().VsFixedFileInfo[2] >> 16, static_cast<uint32_t>(KORVELA_TEST_VERSION_MAJOR));
  TVersionInfo custom;
  // Read can be given the name of one more field, whose text then arrives in UserDefineValue.
  ASSERT_TRUE(custom.Read(ProgramFile().string(), "OriginalFileName"));
  EXPECT_EQ(custom.FileInfo().UserDefineValue, "state_tests");
}

TEST(VersionInfo, FilesWithoutASectionGiveEmptyValues) {
  test::TempDir dir;
  test::WriteFile(dir / "plain.txt", "not a binary");
  // Three ways to have no version data: a text file, a system program without the section, and a
  // path that does not exist.
  for (const std::string& file : {(dir / "plain.txt").string(), std::string("/bin/true"), (dir / "missing").string()}) {
    TVersionInfo info;
    EXPECT_FALSE(info.Read(file)) << file;
    info.SetFilePath(file);
    EXPECT_EQ(info.FileVersion(), "") << file;
    EXPECT_EQ(info.CommpanyName(), "") << file;
  }
}

TEST(VersionInfo, SettingTheSamePathDoesNotReadAgain) {
  test::TempDir dir;
  const auto copy = dir / "copy";
  std::filesystem::copy_file(ProgramFile(), copy);
  TVersionInfo info;
  info.SetFilePath(copy.string());
  ASSERT_EQ(info.CommpanyName(), "Korvela");
  // The new content has no version data, so a second read of this path would empty the company
  // name; the old value below proves that none took place.
  test::WriteFile(copy, "replaced");
  info.SetFilePath(copy.string());
  EXPECT_EQ(info.CommpanyName(), "Korvela");
  // A different file is read afresh: nothing of the previous one stays.
  test::WriteFile(dir / "other", "x");
  info.SetFilePath((dir / "other").string());
  EXPECT_EQ(info.FilePath(), (dir / "other").string());
  EXPECT_EQ(info.CommpanyName(), "");
  // A missing file changes nothing, not even the path.
  info.SetFilePath((dir / "gone").string());
  EXPECT_EQ(info.FilePath(), (dir / "other").string());
}

}  // namespace
}  // namespace korvela
