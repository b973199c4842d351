/*
 * Checks the parsing of an update description and the handling of the file names it carries.
 * Descriptions are parsed from literal text into lists of files, scripts and names to keep. The
 * name tests then cover three views of such a name: a path confined to the release folder, a
 * normal form for comparing, and a folded form that ignores case and separator.
 */
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "update/release_path.h"
#include "update/update_info.h"

namespace korvela {
namespace {
namespace fs = std::filesystem;

// The root element may have any name, and elements other than "File" are skipped. Sizes may have
// blanks around them (" 7 " gives 7), while names and digests are kept exactly as written,
// backslashes included. A script's type is its extension in lower case, so "Setup.SQL" gives "sql"
// and "noext" an empty type; empty pieces between semicolons are dropped.
TEST(ParseUpdateInfoTest, ReadsTheThreeSections) {
  TUpdateInfo info;
  ASSERT_TRUE(ParseUpdateInfoText(R"(<Any ReleaseDate="2026-05-01">
      <UpdateFiles>
        <File FileName="korvela" MD5="0123456789abcdef0123456789ABCDEF" FileSize="42"/>
        <Other FileName="skipped"/>
        <File FileName="ui\Index.kx" MD5="x" FileSize=" 7 "/>
      </UpdateFiles>
      <UpdateScripts FileName="db/Setup.SQL;post.bat;;run.sh;noext"/>
      <RemainFiles FileName="data\;ig;"/>
    </Any>)",
                                  info));
  EXPECT_EQ(info.UpdateFiles,
            (TUpdateFiles{{"korvela", "0123456789abcdef0123456789ABCDEF", 42}, {"ui\\Index.kx", "x", 7}}));
  EXPECT_EQ(info.UpdateScripts,
            (TUpdateScripts{{"db/Setup.SQL", "sql"}, {"post.bat", "bat"}, {"run.sh", "sh"}, {"noext", ""}}));
  EXPECT_EQ(info.RemainFiles, (std::vector<std::string>{"data\\", "ig"}));
}

TEST(ParseUpdateInfoTest, BadEntryEndsItsOwnSectionOnly) {
  TUpdateInfo info;
  ASSERT_TRUE(ParseUpdateInfoText(R"(<U><UpdateFiles>
      <File FileName="a" MD5="m" FileSize="1"/><File FileName="b" MD5="m" FileSize="big"/>
      <File FileName="c" MD5="m" FileSize="3"/></UpdateFiles>
      <RemainFiles FileName="data/"/></U>)",
                                  info));
  // The size "big" ends the file list at "b", so "c" is not read although it is well formed. The
  // section after it is still read in full.
  ASSERT_EQ(info.UpdateFiles.size(), 1u);
  EXPECT_EQ(info.UpdateFiles[0].FileName, "a");
  EXPECT_EQ(info.RemainFiles, (std::vector<std::string>{"data/"}));
}

// Well-formed XML is refused too when it lists nothing: a script list of ";" alone holds no names.
// The result must be left empty after a refusal.
TEST(ParseUpdateInfoTest, EmptyOrBrokenDescriptionsAreRefused) {
  for (const char* text : {"", "not xml", "<U/>", "<U><UpdateFiles/><UpdateScripts FileName=\";\"/></U>"}) {
    TUpdateInfo info;
    EXPECT_FALSE(ParseUpdateInfoText(text, info)) << text;
    EXPECT_TRUE(IsInfoEmpty(info)) << text;
  }
}

TEST(SafeReleasePathTest, AcceptsOnlyNamesInsideTheReleaseFolder) {
  test::TempDir tmp;
  const fs::path release = tmp / "release";
  fs::create_directories(release / "sub");
  fs::create_directories(tmp / "outside");
  // "linked" looks like a plain name inside the release but leads out of it, so a check of the
  // text alone would accept "linked/x". "inner" is the counterpart that stays inside.
  fs::create_directory_symlink(tmp / "outside", release / "linked");
  fs::create_directory_symlink(release / "sub", release / "inner");
  // Expected paths keep the link as named: "inner/d" is not rewritten to "sub/d". The files need
  // not exist, as "sub/deep" shows. "sub\..\a" is refused although it would end up inside the
  // folder.
  struct Case {
    std::string name;
    std::optional<fs::path> expected;
  } cases[] = {
      {"a.txt", release / "a.txt"},
      {"sub\\deep/b.txt", release / "sub/deep/b.txt"},
      {"./c", release / "c"},
      {"inner/d", release / "inner/d"},  // a link that stays inside is fine
      {"", std::nullopt},
      {".", std::nullopt},
      {"../x", std::nullopt},
      {"sub/../../x", std::nullopt},
      {"sub\\..\\a", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"\\etc\\passwd", std::nullopt},
      {(tmp / "outside/x").string(), std::nullopt},
      {"linked/x", std::nullopt},
      {"linked", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeReleasePath(release, c.name), c.expected) << c.name;
}

// A name and a prefix differ in two ways: the prefix keeps a trailing separator, and the folder
// itself has an empty prefix but no name. That empty prefix is a valid result, unlike nullopt,
// which marks a refusal.
TEST(NormalRelativeNameTest, OneFormForEverySpelling) {
  struct Case {
    const char* name;
    std::optional<std::string> asName, asPrefix;
  } cases[] = {
      {"korvela", "korvela", "korvela"},
      {"./korvela", "korvela", "korvela"},
      {"ui//Index.kx", "ui/Index.kx", "ui/Index.kx"},
      {".\\ui\\.\\Index.kx", "ui/Index.kx", "ui/Index.kx"},
      {"./data/", "data", "data/"},  // a kept folder keeps its separator: "database" is not below it
      {"data\\", "data", "data/"},
      {"ig", "ig", "ig"},
      {"./", std::nullopt, ""},  // the folder itself
      {".", std::nullopt, ""},
      {"", std::nullopt, std::nullopt},
      {"../x", std::nullopt, std::nullopt},
      {"a/../../x", std::nullopt, std::nullopt},
      {"/etc", std::nullopt, std::nullopt},
      {"\\etc", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalRelativeName(c.name), c.asName) << c.name;
    EXPECT_EQ(NormalRelativePrefix(c.name), c.asPrefix) << c.name;
  }
}

TEST(FoldedNameTest, IgnoresCaseAndSeparator) {
  EXPECT_EQ(FoldedName("UI\\Index.KX"), FoldedName("ui/index.kx"));
  // Case is ignored beyond ASCII as well when the name is valid UTF-8.
  EXPECT_EQ(FoldedName("Ärger"), FoldedName("äRGER"));
  EXPECT_EQ(FoldedName(std::string("A\xff")), std::string("a\xff"));  // not UTF-8: ASCII letters only
}

}  // namespace
}  // namespace korvela
