// Korvela installed once for everyone, as root installs it (`cmake --install` into a
// folder of root's, or the Debian package when KORVELA_INSTALLED_PROGRAM names its
// program), and used by two people of the computer on the same display: each keeps
// their own queue in their own data folder, and nothing is written beside the program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "demo_root.h"
#include "page_run.h"
#include "platform/main_thread.h"
#include "support/web_harness.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr uint32_t kStartMs = 180000;
constexpr uint32_t kAnswerMs = 30000;
constexpr uid_t kAnna = 64101, kBen = 64102;

[[maybe_unused]] auto* const kDisplay = testing::AddGlobalTestEnvironment(new test::WebTestEnvironment);

// Every file under `folder` with its size, change time and owner.
std::map<std::string, std::string> FilesOf(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    files[fs::relative(e.path(), folder).string()] =
        std::to_string(st.st_size) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
        std::to_string(st.st_ctim.tv_nsec) + " " + std::to_string(st.st_uid);
  }
  return files;
}

// The folder and the ones leading to it open to everyone, as /opt is.
void OpenToAll(const fs::path& folder) {
  for (fs::path p = folder; !p.empty() && p != p.root_path(); p = p.parent_path()) ::chmod(p.c_str(), 0755);
}

// The search results, once they hold a song at `row` that can be added.
std::optional<Json> ResultsWith(test::PageRun& run, size_t row) {
  return run.trace().Wait("results", kAnswerMs, [row](const Json& r) {
    return r.at("songs").size() > row && test::IsRect(r.at("songs").at(row).at("add"));
  });
}

// Adds the song at `row` of the results through the page, which then queues `count`.
bool Add(test::PageRun& run, const Json& results, size_t row, size_t count) {
  run.trace().Mark();
  return test::ClickRect(run.frame(), results.at("songs").at(row).at("add")) &&
         run.trace().Wait("queue", kAnswerMs, [count](const Json& q) { return q.at("count") == count; });
}

std::vector<std::string> NumbersOf(const Json& queue) {
  std::vector<std::string> numbers;
  for (const Json& o : queue.at("orders")) numbers.push_back(o.at("no"));
  return numbers;
}

TEST(InstalledForEveryone, EachUserKeepsTheirOwnQueueAndNothingIsWrittenBesideTheProgram) {
  if (::geteuid() != 0) GTEST_SKIP() << "installing for everyone and starting the program as others needs root";
  test::TempDir root, logs;
  fs::path folder;
  const char* installed = std::getenv("KORVELA_INSTALLED_PROGRAM");
  if (installed != nullptr && *installed != '\0') {
    folder = fs::canonical(installed).parent_path();
  } else {
    folder = root / "opt" / "korvela";
    const std::string install =
        "cmake --install '" + std::string(KORVELA_BUILD_DIR) + "' --prefix '" + folder.string() + "' >/dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0) << install;
  }
  OpenToAll(folder);
  OpenToAll(logs.path());
  // Root points the installation at the service, as an administrator would.
  test::RefService service(KORVELA_DEMO_ROOT);
  test::LinkToService(folder, service.Url(""));
  struct Unlink {
    fs::path file;
    ~Unlink() {
      std::error_code ignored;
      fs::remove(file, ignored);
    }
  } configured{folder / "linkbook.conf"};
  const auto before = FilesOf(folder);
  ASSERT_NE(::access(folder.c_str(), W_OK), -1);  // root may write it; the users below may not
  const test::OtherUser anna = test::MakeOtherUser(kAnna, root / "home" / "anna");
  const test::OtherUser ben = test::MakeOtherUser(kBen, root / "home" / "ben");
  const fs::path annasDatabase = anna.home / ".local/share/korvela/ikx.dat";
  test::Shots shots("installed");

  // Anna adds two songs through the page.
  std::vector<std::string> added;
  {
    test::PageRun run(folder, logs.path(), "installed-anna-1", &anna);
    ASSERT_TRUE(run.Ready(kStartMs)) << run.Story();
    const auto results = ResultsWith(run, 1);
    ASSERT_TRUE(results) << run.Story();
    for (size_t row = 0; row < 2; ++row) {
      ASSERT_TRUE(Add(run, *results, row, row + 1)) << run.Story();
      added.push_back(results->at("songs").at(row).at("no"));
    }
    shots.Take("anna-adds-two");
    EXPECT_EQ(run.program().WaitExit(0), std::nullopt) << run.Story();
  }
  // Her queue is in her own data folder, and her next start shows it.
  EXPECT_EQ(test::StoredOrder(annasDatabase), added);
  struct stat st {};
  ASSERT_EQ(::stat(annasDatabase.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kAnna);
  {
    test::PageRun run(folder, logs.path(), "installed-anna-2", &anna);
    ASSERT_TRUE(run.Ready(kStartMs)) << run.Story();
    EXPECT_TRUE(run.trace().Wait("queue", kAnswerMs, [&](const Json& q) { return NumbersOf(q) == added; }))
        << run.Story();
    EXPECT_TRUE(run.ShowView("queue", kAnswerMs)) << run.Story();
    shots.Take("anna-again");
  }
  // Ben, on the same computer, has his own queue: empty, then one song of his.
  {
    test::PageRun run(folder, logs.path(), "installed-ben", &ben);
    test::PageTrace& trace = run.trace();
    ASSERT_TRUE(run.Ready(kStartMs)) << run.Story();
    const auto results = ResultsWith(run, 2);
    ASSERT_TRUE(results) << run.Story();
    const auto empty = trace.Wait("queue", kAnswerMs);
    ASSERT_TRUE(empty) << run.Story();
    EXPECT_EQ(empty->at("count"), 0) << run.Story();
    ASSERT_TRUE(Add(run, *results, 2, 1)) << run.Story();
    EXPECT_EQ(test::StoredOrder(ben.home / ".local/share/korvela/ikx.dat"),
              std::vector<std::string>{results->at("songs").at(2).at("no")});
  }
  EXPECT_EQ(test::StoredOrder(annasDatabase), added) << "Ben's song went into Anna's queue";
  // Nothing of theirs lies beside the program.
  EXPECT_EQ(FilesOf(folder), before);
}

}  // namespace
}  // namespace korvela
