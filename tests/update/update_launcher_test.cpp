/*
 * Checks how the installed package is identified, when an announced one counts as newer, and how
 * the installer and the update program are started. Each fixture builds a small program folder in
 * which shell scripts take the place of the real programs and write down their arguments. Since
 * those scripts run as separate processes, tests wait for the recording and remove an old one
 * before starting the same program again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/temp_dir.h"
#include "update/update_launcher.h"
#include "update/updater_fixture.h"

namespace korvela {
namespace {
namespace fs = std::filesystem;
using test::Md5Of;
using test::ReadFile;
using test::WriteFile;

class UpdateLauncherTest : public ::testing::Test {
 protected:
  // Four of these files make up the package id; "unrelated.txt" is there to prove that other files
  // have no influence on it.
  UpdateLauncherTest() {
    fs::create_directories(folder() / "ui");
    WriteFile(program(), "main program");
    WriteFile(folder() / "clipwell", "media host");
    WriteFile(folder() / "liblinkbook.so", "endpoints");
    WriteFile(folder() / "ui/Index.kx", "page");
    WriteFile(folder() / "unrelated.txt", "does not count");
  }
  fs::path folder() const { return tmp_ / "prog"; }
  fs::path program() const { return folder() / "korvela"; }

  // A stand-in program that writes its arguments, one a line, to "<name>.args".
  void InstallRecorder(const std::string& name) {
    const fs::path file = folder() / name;
    // The arguments go to a temporary file that is then renamed within the same folder. A test
    // that polls for "<name>.args" therefore finds it complete, not half written.
    WriteFile(file,
              "#!/bin/sh\n"
              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\n"
              "mv \"$0.tmp\" \"$0.args\"\n");
    fs::permissions(file, fs::perms::owner_all);
  }
  std::string RecordedArguments(const std::string& name) {
    const fs::path args = folder() / (name + ".args");
    // Waits up to 60 s (3000 times 20 ms), because the launch returns without showing that the
    // script has finished.
    for (int i = 0; i < 3000 && !fs::exists(args); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ReadFile(args);
  }

  test::TempDir tmp_;
};

// The id is the MD5 of the four files' MD5 texts joined in this order: program, "clipwell",
// "liblinkbook.so", "ui/Index.kx". A missing file adds nothing and is no error, so removing the
// library leaves the digest of the other three.
TEST_F(UpdateLauncherTest, PackageIdIsTheDigestOfThePackageFileDigests) {
  const TUpdateResult before = GetLocalUpdateInfo(program());
  EXPECT_EQ(before.PackageId, Md5Of(Md5Of("main program") + Md5Of("media host") + Md5Of("endpoints") + Md5Of("page")));
  EXPECT_TRUE(before.Urls.empty());
  WriteFile(folder() / "unrelated.txt", "changed");
  EXPECT_EQ(GetLocalUpdateInfo(program()).PackageId, before.PackageId);
  fs::remove(folder() / "liblinkbook.so");
  EXPECT_EQ(GetLocalUpdateInfo(program()).PackageId,
            Md5Of(Md5Of("main program") + Md5Of("media host") + Md5Of("page")));
}

TEST_F(UpdateLauncherTest, ReleaseDateComesFromTheSavedDescription) {
  // No description has been saved yet, and 0 stands for an unknown date.
  EXPECT_EQ(GetLocalUpdateInfo(program()).ReleaseDate, 0);
  // The date needs the exact form yyyy-mm-dd with a real month. Unreadable text after it costs
  // only the time of day: "2026-05-01 later" still gives the date, whereas "2026-5-1" and month 13
  // give 0.
  struct Case {
    std::string xml;
    TDateTime expected;
  } cases[] = {
      {R"(<U ReleaseDate="2026-05-01"/>)", EncodeDateTime({2026, 5, 1})},
      {R"(<U ReleaseDate="2026-05-01 10:30:00"/>)", EncodeDateTime({2026, 5, 1, 10, 30, 0})},
      {R"(<U ReleaseDate="2026-05-01 later"/>)", EncodeDateTime({2026, 5, 1})},
      {R"(<U ReleaseDate="2026/05/01"/>)", 0},
      {R"(<U ReleaseDate="2026-5-1"/>)", 0},
      {R"(<U ReleaseDate="2026-13-01"/>)", 0},
      {R"(<U Version="2"/>)", 0},
      {"not xml", 0},
  };
  for (const Case& c : cases) {
    WriteFile(folder() / "update.xml", c.xml);
    EXPECT_EQ(GetLocalUpdateInfo(program()).ReleaseDate, c.expected) << c.xml;
  }
}

// Both conditions must hold: the same id is refused even with a later date, and another id is
// refused when the date is equal or earlier.
TEST(IsNewerPackageTest, NeedsAnotherIdAndALaterDate) {
  const TUpdateResult local{EncodeDateTime({2026, 5, 1}), "aaa", {}};
  struct Case {
    TUpdateResult announced;
    bool newer;
  } cases[] = {
      {{EncodeDateTime({2026, 6, 1}), "bbb", {}}, true},
      {{EncodeDateTime({2026, 6, 1}), "aaa", {}}, false},
      {{EncodeDateTime({2026, 5, 1}), "bbb", {}}, false},
      {{EncodeDateTime({2026, 4, 1}), "bbb", {}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsNewerPackage(c.announced, local), c.newer) << c.announced.PackageId;
  // A local package without a known date has 0, so even a release from 2020 counts as later.
  EXPECT_TRUE(IsNewerPackage({EncodeDateTime({2020, 1, 1}), "bbb", {}}, {0, "aaa", {}}));
}

TEST_F(UpdateLauncherTest, StartsTheInstallerWithItsSwitch) {
  InstallRecorder("installer");
  // Mode 1 adds "/s" and mode 2 adds "/i"; 0 and the unknown 7 pass the address alone.
  const std::pair<int, std::string> cases[] = {
      {0, "http://h/setup\n"}, {1, "http://h/setup\n/s\n"}, {2, "http://h/setup\n/i\n"}, {7, "http://h/setup\n"}};
  for (const auto& [mode, expected] : cases) {
    // A recording left from the previous mode would satisfy the wait at once and be compared in
    // place of the new one.
    fs::remove(folder() / "installer.args");
    ASSERT_TRUE(RunInstaller("http://h/setup", mode, program()));
    EXPECT_EQ(RecordedArguments("installer"), expected) << mode;
  }
}

TEST_F(UpdateLauncherTest, StartsTheUpdateProgramWithTheProgramAndAddresses) {
  InstallRecorder("updater");
  ASSERT_TRUE(RunUpdater({"http://a/u.xml", "http://b/u.xml"}, program()));
  // The addresses arrive as one argument joined by ";", which shows as a single line. The waiting
  // start passes "/w" in that place instead.
  EXPECT_EQ(RecordedArguments("updater"), program().string() + "\nhttp://a/u.xml;http://b/u.xml\n");
  fs::remove(folder() / "updater.args");
  ASSERT_TRUE(RunUpdaterWait(program()));
  EXPECT_EQ(RecordedArguments("updater"), program().string() + "\n/w\n");
}

TEST_F(UpdateLauncherTest, AnnouncementStartsTheUpdateOnlyWhenNewer) {
  InstallRecorder("updater");
  const TUpdateResult local = GetLocalUpdateInfo(program());
  const TDateTime date = EncodeDateTime({2026, 6, 1});
  // The local date is 0 here, as no description is saved. The three refusals are the same id under
  // a later date, another id whose date 0 is not later than 0, and a later date with an empty id.
  EXPECT_FALSE(StartUpdateWhenNewer({date, local.PackageId, {"http://a/u.xml"}}, program()));
  EXPECT_FALSE(StartUpdateWhenNewer({0, "other", {"http://a/u.xml"}}, program()));
  EXPECT_FALSE(StartUpdateWhenNewer({date, "", {"http://a/u.xml"}}, program()));
  EXPECT_FALSE(fs::exists(folder() / "updater.args"));
  ASSERT_TRUE(StartUpdateWhenNewer({date, "other", {"http://a/u.xml"}}, program()));
  EXPECT_EQ(RecordedArguments("updater"), program().string() + "\nhttp://a/u.xml\n");
}

}  // namespace
}  // namespace korvela
