// Page-call round trips, measured in a real WebKit view on
// an own Xvfb display. Prints the median and p99 of 1,000 synchronous page calls
// made from page script: first with handlers that answer a constant (the bare
// round trip, the baseline), then through the program's own handlers over real
// modules (a page of 20 from a queue of 10,000 orders; settings read from the
// settings file), with their ratio to the baseline. The launch is bench_launch's.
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
#include "bench_modules.h"
#include "own_display.h"
#include "bridge/page_handlers.h"
#include "cache/down_data.h"
#include "platform/main_thread.h"
#include "player/play_data.h"
#include "service/link_book.h"
#include "service/telnet_data.h"
#include "support/temp_dir.h"
#include "support/web_harness.h"

namespace fs = std::filesystem;
using namespace korvela;

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double median = -1, p99 = -1;
};

// 1,100 calls of `call` in a tight loop in the page, each checked against
// `expected` (a script literal). performance.now() in the page is coarsened, so
// the program side times the calls: `handled` gets a time at each handled call,
// and the gap between two is one full round trip (the answer back to the page,
// its return, the next call's message and its handling). The first 100 warm up.
Figures Measure(WebKitWebView* view, std::vector<Clock::time_point>& handled, const std::string& call,
                const std::string& expected, const char* what) {
  handled.clear();
  handled.reserve(1200);
  const std::string loop =
      "for (let i = 0; i < 1100; ++i) { if (" + call + " !== expected) return 'wrong answer at ' + i; }\n";
  const std::string r = test::RunJs(view, "const expected = " + expected + ";\n" + loop + "return 'done';");
  if (r != "\"done\"" || handled.size() != 1100) {
    std::printf("%s: %s (%zu handled)\n", what, r.c_str(), handled.size());
    return {};
  }
  std::vector<double> times;
  for (size_t i = 101; i < handled.size(); ++i)
    times.push_back(std::chrono::duration<double, std::milli>(handled[i] - handled[i - 1]).count());
  return {bench::Percentile(times, 0.5), bench::Percentile(times, 0.99)};
}

void Print(const char* what, const Figures& f, const char* goal, const Figures* baseline = nullptr) {
  if (f.median < 0) return;
  std::printf("page call %-44s median %.3f ms  p99 %.3f ms", what, f.median, f.p99);
  if (baseline != nullptr && baseline->median > 0)
    std::printf("  (%.2fx / %.2fx the bare round trip)", f.median / baseline->median, f.p99 / baseline->p99);
  std::printf("  (goal: %s)\n", goal);
}

std::string ScriptText(const std::string& text) { return nlohmann::json(text).dump(); }

void PageCalls(const fs::path& folder) {
  test::WriteKxPage(folder / "ui" / "Index.kx", "<!DOCTYPE html><html><body>bench</body></html>");
  test::WebHarness harness(folder);
  auto main = harness.OpenMainForm();
  std::vector<Clock::time_point> handled;

  // The bare round trip: handlers that answer a constant.
  const std::string settingsText = "{\"Volume\":50,\"歌手\":\"张三\"}";
  main->PageCalls().Add("TExtensionJsPlayer.VolumeAdd", [&](const PageArgs&, TPageReply& reply) {
    handled.push_back(Clock::now());
    TLumPipe::SetResultAsInteger(reply, 1);
  });
  main->PageCalls().Add("TExtensionJsApplication.GetSettings", [&](const PageArgs&, TPageReply& reply) {
    handled.push_back(Clock::now());
    TLumPipe::SetResultAsString(reply, settingsText);
  });
  const Figures bareInteger = Measure(main->View(), handled, "Player.VolumeAdd()", "1", "Player.VolumeAdd()");
  Print("Player.VolumeAdd() (constant integer)", bareInteger, "median <= 0.3 ms, p99 <= 2 ms");
  const Figures bareText = Measure(main->View(), handled, "Application.GetSettings('{}')", ScriptText(settingsText),
                                   "Application.GetSettings (constant)");
  Print("Application.GetSettings(..) (constant text)", bareText, "median <= 0.3 ms, p99 <= 2 ms");

  // The program's handlers over real modules: a service connection that is not
  // started, the player on a play database of 10,000 orders, the download orders.
  bench::BenchModules modules(harness.state(), folder);
  TTelnetDataDM& telnet = modules.telnet;
  TPlayDataDM& playData = modules.playData;
  TDownDataDM& downData = modules.downData;
  nlohmann::json orders = nlohmann::json::array();
  for (int i = 0; i < 10000; ++i) {
    const std::string number = std::to_string(700000 + i);
    orders.push_back({{"Source", "bench"},
                      {"Song", {{"SongNumber", number}, {"SongName", "歌曲 " + number}, {"SingerName", "歌手"}}}});
  }
  const auto addStart = Clock::now();
  playData.Player().OrdersAdd(orders.dump());
  std::printf("queue of %d orders stored in %.0f ms\n", playData.PlayOrders().Count(),
              std::chrono::duration<double, std::milli>(Clock::now() - addStart).count());

  // The handlers' own work, without the trip from and to the page.
  auto direct = [](const char* what, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < 1000; ++i) {
      const auto t0 = Clock::now();
      work();
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::printf("handler work %-41s median %.3f ms  p99 %.3f ms\n", what, bench::Percentile(times, 0.5),
                bench::Percentile(times, 0.99));
  };
  const std::string keys = R"({"VolumeMax":0,"Scene":0,"StartOnRun":true,"ShortcutPlay":0,"歌手":""})";
  direct("PlayOrders.GetData(20, 1) of 10,000 orders", [&] { playData.PlayOrders().GetData(20, 1); });
  direct("Application.GetSettings(5 keys)", [&] { harness.state().GetAppSettings(keys); });

  // The bare round trip of a text as long as the page of orders.
  const std::string pageText = playData.PlayOrders().GetData(20, 1);
  main->PageCalls().Add("TExtensionJsPlayOrders.GetData", [&](const PageArgs&, TPageReply& reply) {
    handled.push_back(Clock::now());
    TLumPipe::SetResultAsString(reply, pageText);
  });
  const Figures barePage = Measure(main->View(), handled, "PlayOrders.GetData(20, 1)", ScriptText(pageText),
                                   "PlayOrders.GetData (constant)");
  char what[80];
  std::snprintf(what, sizeof what, "PlayOrders.GetData(..) (constant, %zu bytes)", pageText.size());
  Print(what, barePage, "median <= 0.3 ms, p99 <= 2 ms");

  // Each call is timed as it arrives, then handled by the program's own table.
  TPageCallTable handlers;
  RegisterPageHandlers(handlers, {harness.state(), telnet, playData, downData, nullptr});
  main->PageCalls() = TPageCallTable();  // the constant handlers go
  for (const char* name : {"TExtensionJsPlayOrders.GetData", "TExtensionJsApplication.GetSettings"}) {
    const std::string messageName = name;
    main->PageCalls().Add(messageName, [&, messageName](const PageArgs& args, TPageReply& reply) {
      handled.push_back(Clock::now());
      handlers.Dispatch(messageName, args, reply);
    });
  }
  const Figures page = Measure(main->View(), handled, "PlayOrders.GetData(20, 1)",
                               ScriptText(playData.PlayOrders().GetData(20, 1)), "PlayOrders.GetData");
  Print("PlayOrders.GetData(20, 1) of 10,000 orders", page, "median <= 0.15 ms, p99 <= 0.5 ms", &barePage);
  const Figures settings = Measure(main->View(), handled, "Application.GetSettings(" + ScriptText(keys) + ")",
                                   ScriptText(harness.state().GetAppSettings(keys)), "Application.GetSettings");
  Print("Application.GetSettings(5 keys) from the file", settings, "median <= 0.15 ms, p99 <= 0.5 ms", &bareText);
  main.reset();
}

}  // namespace

int main() {
  return bench::RunOnOwnDisplay([] {
    test::TempDir folder;
    PageCalls(folder.path());
  });
}
