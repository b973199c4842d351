// Launch of the program to its index page's load end, warm, beside a bare
// WebKitGTK window loading the same page, on an own Xvfb display; then where the
// program's time goes, stage by stage (its startup trace). Goal: <= 1.1x the bare window.
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "own_display.h"
#include "platform/main_thread.h"
#include "support/temp_dir.h"
#include "support/web_harness.h"

namespace fs = std::filesystem;
using namespace korvela;

namespace {

// The steady clock is shared by all processes on Linux, so times printed by a child can be set
// against a start taken here.
double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Takes the upper of the middle two when the count is even; -1 stands for no values.
double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Starts argv[0], which must be a full path since PATH is not searched. A negative `stdoutFd`
// leaves the child its inherited output.
pid_t Spawn(const std::vector<std::string>& argv, int stdoutFd) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before the death signal was set, that signal would never come; a changed
    // parent id shows this.
    if (::getppid() != parent) ::_exit(1);
    if (stdoutFd >= 0) ::dup2(stdoutFd, 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// Also reaps the child, so one launch is fully over before the next is timed.
void Stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

// Stage -> ms after the launch; "LoadEnd" missing when the page never loaded.
std::map<std::string, double> LaunchProgram(const fs::path& log) {
  // A log left from the run before would already hold the load end and stop the wait at once.
  fs::remove(log);
  ::setenv("KORVELA_DEBUG_LOG", log.c_str(), 1);
  ::setenv("KORVELA_STARTUP_TRACE", "1", 1);
  const double start = NowMs();
  const pid_t pid = Spawn({(test::DistFolder() / "korvela").string()}, -1);
  PumpUntil([&] { return test::ReadFile(log).find("Startup.LoadEnd") != std::string::npos; }, 60000);
  Stop(pid);
  std::map<std::string, double> stages;
  std::istringstream lines(test::ReadFile(log));
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("Startup.");
    if (at == std::string::npos) continue;
    std::istringstream fields(line.substr(at + 8));
    std::string stage;
    double ms = 0;
    // Only a stage's first report counts. With a start of 5000, "Startup.LoadEnd 5200" is stored
    // as 200.
    if (fields >> stage >> ms && !stages.contains(stage)) stages[stage] = ms - start;
  }
  return stages;
}

struct BareLaunch {
  double begin = -1, loaded = -1;  // ms after the launch
};

// The window reports over a pipe, first a "begin" line and then a "loaded" line; a value that
// never came stays -1.
BareLaunch LaunchBare(const std::string& pageUri) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const double start = NowMs();
  const pid_t pid = Spawn({KORVELA_BARE_WEBVIEW, pageUri}, out[1]);
  ::close(out[1]);
  // With the parent's write end closed, a child that dies early gives end of file here rather than
  // an endless wait.
  FILE* in = ::fdopen(out[0], "r");
  char line[128] = {};
  double begin = -1, loaded = -1;
  if (std::fgets(line, sizeof line, in) != nullptr) std::sscanf(line, "begin %lf", &begin);
  if (std::fgets(line, sizeof line, in) != nullptr) std::sscanf(line, "loaded %lf", &loaded);
  std::fclose(in);
  Stop(pid);
  return {begin > 0 ? begin - start : -1, loaded > 0 ? loaded - start : -1};
}

}  // namespace

int main() {
  return bench::RunOnOwnDisplay([] {
    const fs::path& root = test::TestRoot();
    const std::string page = "file://" + (fs::path(KORVELA_UI_SOURCE_DIR) / "Index.html").string();
    const fs::path log = root / "launch.log";
    // The first runs fill the disk cache and WebKit's caches; they are not counted.
    LaunchProgram(log);
    LaunchBare(page);
    std::vector<double> bare, bareBegin;
    std::map<std::string, std::vector<double>> stages;
    constexpr int kRuns = 7;
    // The two take turns, so a slow spell of the machine touches both.
    for (int i = 0; i < kRuns; ++i) {
      const BareLaunch b = LaunchBare(page);
      bare.push_back(b.loaded);
      bareBegin.push_back(b.begin);
      for (const auto& [stage, ms] : LaunchProgram(log)) stages[stage].push_back(ms);
    }
    const double program = Median(stages["LoadEnd"]);
    const double baseline = Median(bare);
    std::printf(
        "launch -> index load end, warm, median of %d: korvela %.0f ms, bare WebKitGTK window %.0f ms, "
        "ratio %.2fx (goal <= 1.10x)\n",
        kRuns, program, baseline, baseline > 0 ? program / baseline : 0);
    // The map is sorted by name; sorting by median time puts the stages in the order they happen.
    std::vector<std::pair<double, std::string>> ordered;
    for (const auto& [stage, times] : stages) ordered.emplace_back(Median(times), stage);
    std::sort(ordered.begin(), ordered.end());
    std::printf("the bare window enters main at %.0f ms\n", Median(bareBegin));
    std::printf("where korvela's time goes (median ms after launch, and since the stage before):\n");
    double before = 0;
    for (const auto& [ms, stage] : ordered) {
      // The second figure is the difference of two medians: stages at 120 and 200 ms print +80 for
      // the later one.
      std::printf("  %-20s %7.0f  +%6.0f\n", stage.c_str(), ms, ms - before);
      before = ms;
    }
  });
}
