// The start-up's hand-over of a downloaded update to the update program, with a
// stand-in update program that records how it was started and installs nothing.
#include "update/pending_hand_over.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"

namespace korvela {
namespace {
namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

class PendingHandOverTest : public ::testing::Test {
 public:
  PendingHandOverTest() {
    ::setenv("KORVELA_DEBUG_LOG", (logDir_ / "log.txt").c_str(), 1);
    WriteFile(program(), "main program");
    WriteFile(folder() / "update.ini", "[Update]\nState=2\nInfoFile=update.pending.xml\n");
    Download("2026-05-01");
  }
  ~PendingHandOverTest() override { ::unsetenv("KORVELA_DEBUG_LOG"); }

  fs::path folder() const { return tmp_.path(); }
  fs::path program() const { return tmp_ / "korvela"; }
  fs::path updater() const { return tmp_ / "updater"; }

  // What the update program leaves when it has downloaded a release.
  void Download(const std::string& releaseDate) {
    WriteFile(folder() / "update.pending.xml", "<U ReleaseDate=\"" + releaseDate + "\"><UpdateFiles/></U>");
  }
  void InstallUpdater() { test::WriteArgumentRecorder(updater(), "updater.args"); }
  bool HandOver() { return HandOverPendingUpdate(folder(), program()); }
  // The arguments the update program was started with; removed once read.
  std::string StartedWith() {
    const fs::path args = folder() / "updater.args";
    for (int i = 0; i < 500 && !fs::exists(args); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string text = ReadFile(args);
    fs::remove(args);
    return text;
  }
  bool Logged(const std::string& line) const {
    std::istringstream in(ReadFile(logDir_ / "log.txt"));
    for (std::string l; std::getline(in, l);)
      if (l == line) return true;
    return false;
  }

  test::TempDir tmp_, logDir_;
};

// Whatever keeps the hand-over from happening, the program starts as usual and
// says why; once it is mended, the next start hands over.
struct CannotHandOver {
  const char* label;
  std::function<void(PendingHandOverTest&)> spoil, mend;
  std::string why;  // after "Error.CheckPendingUpdate: ", with "{folder}" for the program folder
};

void PrintTo(const CannotHandOver& c, std::ostream* out) { *out << c.label; }

class PendingHandOverFailureTest : public PendingHandOverTest, public ::testing::WithParamInterface<CannotHandOver> {};

TEST_P(PendingHandOverFailureTest, StartsNormallyAndSaysWhy) {
  const CannotHandOver& c = GetParam();
  c.spoil(*this);
  EXPECT_FALSE(HandOver());
  std::string why = c.why;
  why.replace(why.find("{folder}"), 8, folder().string());
  EXPECT_TRUE(Logged("Error.CheckPendingUpdate: " + why)) << ReadFile(logDir_ / "log.txt");
  EXPECT_FALSE(fs::exists(folder() / "updater.args"));
  c.mend(*this);
  ASSERT_TRUE(HandOver());
  EXPECT_EQ(StartedWith(), program().string() + "\n/w\n");
}

INSTANTIATE_TEST_SUITE_P(
    Causes, PendingHandOverFailureTest,
    ::testing::Values(
        CannotHandOver{"UpdaterMissing", [](PendingHandOverTest&) {},
                       [](PendingHandOverTest& t) { t.InstallUpdater(); },
                       "{folder}/updater is missing, starting without the update"},
        CannotHandOver{"UpdaterNotExecutable",
                       [](PendingHandOverTest& t) {
                         t.InstallUpdater();
                         fs::permissions(t.updater(), fs::perms::owner_read | fs::perms::owner_write);
                       },
                       [](PendingHandOverTest& t) { fs::permissions(t.updater(), fs::perms::owner_all); },
                       "{folder}/updater is not executable, starting without the update"},
        CannotHandOver{"UpdaterIsAFolder", [](PendingHandOverTest& t) { fs::create_directory(t.updater()); },
                       [](PendingHandOverTest& t) {
                         fs::remove(t.updater());
                         t.InstallUpdater();
                       },
                       "{folder}/updater is not executable, starting without the update"},
        // As on a full disk: nothing can be written beside "update.ini".
        CannotHandOver{"HandOverNotRecorded",
                       [](PendingHandOverTest& t) {
                         t.InstallUpdater();
                         fs::create_directory(t.folder() / "update.handover");
                       },
                       [](PendingHandOverTest& t) { fs::remove(t.folder() / "update.handover"); },
                       "cannot record the hand-over in {folder}/update.handover, starting without the update"}),
    [](const auto& info) { return std::string(info.param.label); });

// A hand-over after which the update is still pending did not install it (the
// update program could not record its progress, or ended early): the next start
// runs normally instead of handing the same release over again, for good. A newly
// downloaded release is handed over again.
TEST_F(PendingHandOverTest, HandsEachDownloadedReleaseOverOnce) {
  InstallUpdater();
  ASSERT_TRUE(HandOver());
  EXPECT_EQ(StartedWith(), program().string() + "\n/w\n");

  for (int start = 0; start < 2; ++start) {
    EXPECT_FALSE(HandOver()) << "start " << start;
    EXPECT_FALSE(fs::exists(folder() / "updater.args"));
  }
  EXPECT_TRUE(
      Logged("Error.CheckPendingUpdate: update.pending.xml was handed over before and is still not installed, starting "
             "without it"));

  Download("2026-06-01");
  ASSERT_TRUE(HandOver());
  EXPECT_EQ(StartedWith(), program().string() + "\n/w\n");
  EXPECT_FALSE(HandOver());
}

TEST_F(PendingHandOverTest, NothingPendingStartsNormallyWithoutALogLine) {
  InstallUpdater();
  for (const char* ini : {"", "[Update]\nState=1\nInfoFile=update.pending.xml\n",
                          "[Update]\nState=2\nInfoFile=missing.xml\n", "[Update]\nState=2\n"}) {
    WriteFile(folder() / "update.ini", ini);
    EXPECT_FALSE(HandOver()) << ini;
  }
  EXPECT_FALSE(fs::exists(folder() / "updater.args"));
  EXPECT_FALSE(fs::exists(logDir_ / "log.txt"));
}

}  // namespace
}  // namespace korvela
