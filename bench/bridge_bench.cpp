// Page-call round trips and program start-up, measured in a real WebKit view on
// an own Xvfb display. Prints the median and p99 of 1,000 synchronous page calls
// made from page script, and the time from launching korvela to the index page's
// load end (first run cold, the rest warm).
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "bridge/lum_pipe.h"
#include "platform/main_thread.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"
#include "support/web_harness.h"

namespace fs = std::filesystem;
using namespace korvela;

namespace {

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

void PageCalls(const fs::path& folder) {
  test::WriteKxPage(folder / "ui" / "Index.kx", "<!DOCTYPE html><html><body>bench</body></html>");
  test::WebHarness harness(folder);
  auto main = harness.OpenMainForm();
  // performance.now() in the page is coarsened, so the program side times the
  // calls: in a tight loop the gap between two handled calls is one full round
  // trip (answer back to the page, its return, the next call's message).
  std::vector<std::chrono::steady_clock::time_point> handled;
  handled.reserve(2300);
  main->PageCalls().Add("TExtensionJsPlayer.VolumeAdd", [&](const PageArgs&, TPageReply& reply) {
    handled.push_back(std::chrono::steady_clock::now());
    TLumPipe::SetResultAsInteger(reply, 1);
  });
  main->PageCalls().Add("TExtensionJsApplication.GetSettings", [&](const PageArgs&, TPageReply& reply) {
    handled.push_back(std::chrono::steady_clock::now());
    TLumPipe::SetResultAsString(reply, "{\"Volume\":50,\"歌手\":\"张三\"}");
  });
  const char* kCalls = R"(
    const times = [];
    for (let i = 0; i < 1100; ++i) {
      if (call() !== expected) return 'wrong answer at ' + i;
    }
    return 'done';)";
  struct Kind {
    const char* what;
    const char* setup;
  };
  for (const Kind& k : {Kind{"Player.VolumeAdd() (integer)", "const call = () => Player.VolumeAdd(); const expected = 1;"},
                        Kind{"Application.GetSettings(..) (text)",
                             "const call = () => Application.GetSettings('{}'); "
                             "const expected = '{\"Volume\":50,\"歌手\":\"张三\"}';"}}) {
    handled.clear();
    const std::string r = test::RunJs(main->View(), std::string(k.setup) + kCalls);
    if (r != "\"done\"" || handled.size() != 1100) {
      std::printf("%s: %s\n", k.what, r.c_str());
      continue;
    }
    std::vector<double> times;
    for (size_t i = 101; i < handled.size(); ++i)
      times.push_back(std::chrono::duration<double, std::milli>(handled[i] - handled[i - 1]).count());
    std::printf("page call %-36s n=%zu  median %.3f ms  p99 %.3f ms  (goal: median <= 0.3 ms, p99 <= 2 ms)\n", k.what,
                times.size(), Percentile(times, 0.5), Percentile(times, 0.99));
  }
}

// Milliseconds from starting the program to its index page's load end.
double LaunchToLoadEnd(const fs::path& program, const fs::path& log) {
  fs::remove(log);
  const auto start = std::chrono::steady_clock::now();
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    ::setenv("KORVELA_DEBUG_LOG", log.c_str(), 1);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const bool loaded = PumpUntil(
      [&] { return test::ReadFile(log).find("TMainForm.LoadEnd") != std::string::npos; }, 60000);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  return loaded ? ms : -1;
}

}  // namespace

int main() {
  // Settings and sockets of the runs stay in a private folder.
  test::IsolateUserFolders();
  const fs::path& root = test::TestRoot();
  {
    test::VirtualDisplay display;
    if (!gtk_init_check(nullptr, nullptr)) return 1;
    test::TempDir folder;
    PageCalls(folder.path());

    std::vector<double> warm;
    const double cold = LaunchToLoadEnd(test::DistFolder() / "korvela", root / "launch.log");
    for (int i = 0; i < 5; ++i) warm.push_back(LaunchToLoadEnd(test::DistFolder() / "korvela", root / "launch.log"));
    std::printf("launch -> index load end: first run %.0f ms; warm median %.0f ms (min %.0f, max %.0f, n=%zu)\n", cold,
                Percentile(warm, 0.5), *std::min_element(warm.begin(), warm.end()),
                *std::max_element(warm.begin(), warm.end()), warm.size());
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
