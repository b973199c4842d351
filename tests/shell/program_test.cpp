// The korvela program itself, started from copies of the program folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "platform/main_thread.h"
#include "support/temp_dir.h"
#include "support/web_harness.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A running copy of the program; ended with the test (and with the test process).
class Program {
 public:
  Program(const fs::path& folder, const fs::path& log) {
    const fs::path suppressions = test::LeakSuppressionsFile();
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(1);
      ::setenv("KORVELA_DEBUG_LOG", log.c_str(), 1);
      // A run that ends by itself is checked for leaks as the tests are.
      test::PassLeakCheckToChild(suppressions);
      const std::string exe = (folder / "korvela").string();
      ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0 && !exitCode_) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The exit code once the program has ended within the time.
  std::optional<int> WaitExit(uint32_t timeoutMs) {
    PumpUntil([&] {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      return exitCode_.has_value();
    }, timeoutMs);
    return exitCode_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
};

// A program folder of its own: the program, its extension and its pages.
fs::path CopyProgram(const fs::path& to) {
  const fs::path dist = test::DistFolder();
  fs::create_directories(to / "webext");
  fs::create_directories(to / "ui");
  fs::copy_file(dist / "korvela", to / "korvela");
  fs::copy_file(dist / "webext" / "libkorvela-pages.so", to / "webext" / "libkorvela-pages.so");
  for (const char* page : {"Index.kx", "Splash.kx", "Video.kx"}) fs::copy_file(dist / "ui" / page, to / "ui" / page);
  return to;
}

bool LogHas(const fs::path& log, const std::string& text, uint32_t timeoutMs) {
  return PumpUntil([&] { return test::ReadFile(log).find(text) != std::string::npos; }, timeoutMs);
}

[[maybe_unused]] auto* const kDisplay = testing::AddGlobalTestEnvironment(new test::WebTestEnvironment);

TEST(Program, ASecondStartPresentsTheFirstAndEnds) {
  test::TempDir one, two, logs;
  CopyProgram(one.path());
  Program first(one.path(), logs / "first.log");
  ASSERT_TRUE(LogHas(logs / "first.log", "TMainForm.LoadEnd: local://", 90000)) << test::ReadFile(logs / "first.log");

  const auto start = Clock::now();
  Program second(one.path(), logs / "second.log");
  EXPECT_EQ(second.WaitExit(30000), std::optional<int>(0));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_TRUE(LogHas(logs / "first.log", "TMainForm.Present", 10000));
  EXPECT_EQ(test::ReadFile(logs / "second.log").find("TMainForm.LoadEnd"), std::string::npos);
  RecordProperty("SecondStartMs", std::to_string(took));

  // Another installation is another program: it runs beside the first.
  CopyProgram(two.path());
  Program other(two.path(), logs / "other.log");
  EXPECT_TRUE(LogHas(logs / "other.log", "TMainForm.LoadEnd: local://", 90000)) << test::ReadFile(logs / "other.log");
  EXPECT_FALSE(first.WaitExit(0).has_value());
}

TEST(Program, APendingUpdateStartsTheUpdaterAndShowsNoWindow) {
  test::TempDir folder, logs;
  CopyProgram(folder.path());
  test::WriteFile(folder / "updater", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/updater.args\"\n");
  fs::permissions(folder / "updater", fs::perms::owner_all);
  test::WriteFile(folder / "update.xml", "<update/>");
  test::WriteFile(folder / "update.ini", "[Update]\nState=2\nInfoFile=update.xml\n");

  Program program(folder.path(), logs / "korvela.log");
  EXPECT_EQ(program.WaitExit(60000), std::optional<int>(0));
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(folder / "updater.args"); }, 10000));
  EXPECT_EQ(test::ReadFile(folder / "updater.args"), (folder / "korvela").string() + "\n/w\n");
  EXPECT_EQ(test::ReadFile(logs / "korvela.log").find("TMainForm"), std::string::npos);

  // With the update not yet downloaded the program starts as usual.
  test::WriteFile(folder / "update.ini", "[Update]\nState=1\nInfoFile=update.xml\n");
  fs::remove(folder / "updater.args");
  Program normal(folder.path(), logs / "normal.log");
  EXPECT_TRUE(LogHas(logs / "normal.log", "TMainForm.LoadEnd: local://", 90000));
  EXPECT_FALSE(fs::exists(folder / "updater.args"));
}

}  // namespace
}  // namespace korvela
