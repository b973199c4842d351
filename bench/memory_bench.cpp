// Resident memory of the program against WebKit alone, each on the bench's own
// Xvfb display: korvela showing its index page with 10,000 orders in its play
// queue (and with none, to show what the queue itself takes), and a bare
// WebKitGTK window (bench_bare_webview) showing the same page. Goal: korvela
// with 10,000 orders <= bare + 20 MB.
//
// What is counted: the process started and every process below it, WebKit's web
// and network processes included, summed the same way on both sides (Rss, and
// Pss which shares library pages out; see bench_support.h), once the figure has
// settled after the page's load end. The media host that korvela starts
// (clipwell, idle here) is left out of its sum, as the bare window has no player,
// and shown on its own; bench_player_select measures it while it plays.
//
// The program runs from its own copy of the program folder, connected to the
// reference service, with auto-play off so that nothing plays: the figure is the
// program, its queue and its page.
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "bench_support.h"
#include "queue/play_order_list.h"
#include "state/app_setting.h"
#include "state/default_settings.h"
#include "support/ref_service.h"
#include "support/virtual_display.h"

namespace {

namespace fs = std::filesystem;
using namespace korvela;

constexpr int kOrders = 10000;

// Starts a program with one more environment entry; it ends with this process.
pid_t Launch(const std::vector<std::string>& args, const std::string& env = "") {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    if (!env.empty()) ::putenv(const_cast<char*>(env.c_str()));
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

bool WaitFor(const std::function<bool()>& done, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The tree's memory once it has settled: 5 s after load end, then once two
// readings a second apart differ by less than 0.5 MiB (at most 30 s more).
bench::TreeMemory Settled(pid_t pid, const std::set<std::string>& leaveOut = {}) {
  std::this_thread::sleep_for(std::chrono::seconds(5));
  bench::TreeMemory last = bench::MemoryOfTree(pid, leaveOut);
  for (int i = 0; i < 30; ++i) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const bench::TreeMemory now = bench::MemoryOfTree(pid, leaveOut);
    const bool still = std::fabs(now.rssMiB - last.rssMiB) < 0.5;
    last = now;
    if (still) break;
  }
  return last;
}

void End(pid_t pid) {
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

void Print(const char* what, const bench::TreeMemory& m) {
  std::printf("%-34s Rss %6.1f MiB  Pss %6.1f MiB  [%s]\n", what, m.rssMiB, m.pssMiB, m.processes.c_str());
}

// A program folder of its own, as installed, talking to the reference service.
fs::path CopyProgram(const fs::path& to, const test::RefService& service) {
  const fs::path dist = KORVELA_DIST_DIR;
  fs::create_directories(to / "webext");
  fs::create_directories(to / "ui");
  for (const char* file : {"korvela", "clipwell", "liblinkbook.so", "webext/libkorvela-pages.so", "ui/Index.kx",
                           "ui/Splash.kx", "ui/Video.kx"})
    fs::copy_file(dist / file, to / file);
  test::WriteFile(to / "linkbook.conf", "ProtocolUrls = " + service.Url("/telnet") + "\nCookieDomain = " +
                                            service.Url("/") + "\nDetectUrl = " + service.Url("/detect") + "\n");
  return to;
}

std::string OrdersJson(int count) {
  std::string json = "[";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(300000 + i);
    json +=
        std::string(i ? "," : "") + R"({"Source":"web","Song":{"SongNumber":")" + n + R"(","SongName":"歌曲 )" + n +
        R"(","SingerName":"歌手","LanguageName":"国语","Duration":240,"SongFile":{"FileUrl":"http://cdn.local/songs/)" +
        n + R"(.mp4","VoiceChannel":0}}})";
  }
  return json + "]";
}

// korvela from `folder` until its index page has loaded; the settled figures of
// its tree without the media host, and of the media host.
std::pair<bench::TreeMemory, bench::TreeMemory> MeasureProgram(const fs::path& folder, const fs::path& log) {
  fs::remove(log);
  const pid_t pid = Launch({(folder / "korvela").string()}, "KORVELA_DEBUG_LOG=" + log.string());
  if (!WaitFor([&] { return test::ReadFile(log).find("TMainForm.LoadEnd") != std::string::npos; }, 180)) {
    std::printf("korvela did not load its page:\n%s\n", test::ReadFile(log).c_str());
    End(pid);
    return {};
  }
  const bench::TreeMemory program = Settled(pid, {"clipwell"});
  bench::TreeMemory host = bench::MemoryOfTree(pid);
  host.rssMiB -= program.rssMiB;
  host.pssMiB -= program.pssMiB;
  host.processes = "clipwell";
  End(pid);
  return {program, host};
}

}  // namespace

int main() {
  // Settings, sockets and WebKit's own data stay in the run's private folders.
  test::IsolateUserFolders();
  bench::TempRootCleaner cleaner;
  test::VirtualDisplay display;
  test::TempDir serviceRoot, work;
  test::RefService service(serviceRoot.path());
  const fs::path folder = CopyProgram(work / "program", service);
  TLumAppSetting settings("korvela");  // the program's own settings file
  settings.SetSettingsAsJson(std::string(kDefaultSettingsJson));
  settings.SetAsBoolean("StartOnRun", false);

  const fs::path flag = work / "bare.loaded";
  const pid_t bare = Launch({KORVELA_BARE_WEBVIEW, "file://" KORVELA_INDEX_PAGE, flag.string()});
  if (!WaitFor([&] { return fs::exists(flag); }, 180)) std::printf("the bare window did not load the page\n");
  const bench::TreeMemory bareMemory = Settled(bare);
  End(bare);
  Print("bare WebKitGTK window, same page", bareMemory);

  const auto [empty, emptyHost] = MeasureProgram(folder, work / "empty.log");
  Print("korvela, empty queue", empty);
  {
    TKxPlayOrderList orders((folder / "ikx.dat").string(), TPlayListMode::plmHome);
    if (!orders.Add(OrdersJson(kOrders)) || orders.Count() != kOrders) std::printf("the queue was not filled\n");
  }
  const auto [full, fullHost] = MeasureProgram(folder, work / "full.log");
  Print("korvela, 10,000 orders", full);
  Print("  its media host (left out above)", fullHost);
  std::printf(
      "korvela with 10,000 orders - bare: Rss %+.1f MiB, Pss %+.1f MiB (goal <= +20 MB = %.1f MiB); "
      "the queue's own share: Rss %+.1f MiB\n",
      full.rssMiB - bareMemory.rssMiB, full.pssMiB - bareMemory.pssMiB, 20e6 / 1048576.0, full.rssMiB - empty.rssMiB);
  return 0;
}
