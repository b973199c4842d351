// Page calls while phones are busy: the main page's page-call latency, measured
// as bench_bridge measures it (the gap between two handled synchronous calls made
// in a tight loop in a real WebKit view on an own Xvfb), first with no phones, then
// while 20 paired phones make 200 requests a second for 60 seconds against the
// guest server on the same main loop (state, searches through the reference
// service's catalogue, adds and removals) with 20 live streams open. Prints the
// median and p99 of both and their ratio; the goal is a p99 of 2 ms or less.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "bridge/lum_pipe.h"
#include "bench_modules.h"
#include "own_display.h"
#include "bridge/page_handlers.h"
#include "cache/down_data.h"
#include "guests/guest_server.h"
#include "platform/main_thread.h"
#include "player/play_data.h"
#include "service/link_book.h"
#include "service/telnet_data.h"
#include "support/ref_service.h"
#include "support/temp_dir.h"
#include "support/web_harness.h"

namespace fs = std::filesystem;
using namespace korvela;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPhones = 20;
// For all phones together, so each one takes 10 turns a second.
constexpr int kRequestsPerSecond = 200;
constexpr int kSeconds = 60;

// curl takes any other return value as a write error and aborts, so the full size is reported
// although nothing is kept.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }
// `out` must be a std::string. curl may deliver one answer in several pieces, hence the append.
size_t Keep(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One request of a phone; the status, 0 when none came.
long Request(CURL* curl, const std::string& method, const std::string& url, const std::string& cookie,
             const std::string& body = "", std::string* answer = nullptr) {
  // Clears the previous request's options, so a POST body can't leak into the next GET, but keeps
  // the open connection for reuse.
  curl_easy_reset(curl);
  curl_slist* headers = body.empty() ? nullptr : curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  // curl keeps only the pointer; `body` outlives the transfer below.
  if (!body.empty()) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_COOKIE, cookie.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, answer != nullptr ? Keep : Discard);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, answer);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
  // Many threads use curl at once, and signal-based time-outs are not fit for that.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  long status = 0;
  // A transfer that fails leaves 0, which the caller counts as not answered 2xx.
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // The list has to live until the transfer is over; null is accepted here.
  curl_slist_free_all(headers);
  return status;
}

// Page calls from page script for `seconds`: the gaps between handled calls, in ms.
std::vector<double> PageCallGaps(WebKitWebView* view, std::vector<Clock::time_point>& handled, const std::string& call,
                                 const std::string& expected, double seconds) {
  // Works in batches of 1100 calls until the time is up, and runs at least one. `expected` is
  // pasted into the script as a literal and stays the same for all batches; the first differing
  // answer ends the measurement with an empty result.
  std::vector<double> gaps;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  do {
    // Each batch starts afresh, so the pause between two scripts never counts as a gap.
    handled.clear();
    const std::string loop = "for (let i = 0; i < 1100; ++i) if (" + call + " !== expected) return 'wrong';\n";
    const std::string r = test::RunJs(view, "const expected = " + expected + ";\n" + loop + "return 'done';");
    if (r != "\"done\"") {
      std::printf("page calls: %s\n", r.c_str());
      return {};
    }
    // The first 100 gaps of a batch are warm-up and left out, which leaves 999 from 1100 calls.
    for (size_t i = 101; i < handled.size(); ++i)
      gaps.push_back(std::chrono::duration<double, std::milli>(handled[i] - handled[i - 1]).count());
  } while (Clock::now() < end);
  return gaps;
}

// Measures twice on one page and one order list, first quiet and then under load, so the two
// results differ by the phones alone.
void Run(const fs::path& folder) {
  test::WriteKxPage(folder / "ui" / "Index.kx", "<!DOCTYPE html><html><body>bench</body></html>");
  test::WebHarness harness(folder);
  auto main = harness.OpenMainForm();
  bench::BenchModules modules(harness.state(), folder);
  TTelnetDataDM& telnet = modules.telnet;
  TPlayDataDM& playData = modules.playData;
  TDownDataDM& downData = modules.downData;
  nlohmann::json orders = nlohmann::json::array();
  for (int i = 0; i < 200; ++i)
    orders.push_back(
        {{"Source", "bench"}, {"Song", {{"SongNumber", std::to_string(700000 + i)}, {"SongName", "歌曲"}}}});
  playData.Player().OrdersAdd(orders.dump());
  test::TempDir serviceRoot;
  test::RefService catalogue(serviceRoot.path());
  TGuestServer guests(playData.PlayOrders(), test::DistFolder() / "ui" / "guest",
                      [&] { return catalogue.Url("/catalogue"); });
  TGuestServerConfig config;
  // Port 0 lets the system pick a free one, which is read back below for the phones' address.
  config.port = 0;
  config.maxOrders = 100;
  if (!guests.Start(config)) {
    std::printf("guest server: %s\n", guests.LastError().c_str());
    return;
  }
  TPageCallTable handlers;
  RegisterPageHandlers(handlers, {harness.state(), telnet, playData, downData, &guests});
  std::vector<Clock::time_point> handled;
  const std::string call = "PlayOrders.GetData(20, 1)";
  // Wraps the real handler to note when each call arrives. The stamp comes before the dispatch, so
  // a gap spans one whole call: handling, reply and the script's next step.
  main->PageCalls().Add("TExtensionJsPlayOrders.GetData", [&](const PageArgs& args, TPageReply& reply) {
    handled.push_back(Clock::now());
    handlers.Dispatch("TExtensionJsPlayOrders.GetData", args, reply);
  });
  // Worked out anew before each measurement, from the list as it is then. Dumping it as JSON gives
  // a quoted literal that the script can compare with.
  const auto expected = [&] { return nlohmann::json(playData.PlayOrders().GetData(20, 1)).dump(); };

  const std::vector<double> quiet = PageCallGaps(main->View(), handled, call, expected(), 10);

  // The phones: paired, a search each (so their songs are known), a live stream each.
  const std::string base = "http://127.0.0.1:" + std::to_string(guests.Port());
  // Filled completely before any thread starts, so the threads can hold references into it.
  std::vector<std::string> cookies;
  for (int i = 0; i < kPhones; ++i) {
    const TPairResult r = guests.Pairing().Pair("127.0.0.1", guests.Pairing().Code(), "P" + std::to_string(i));
    cookies.push_back("korvela_guest=" + r.guest.token);
  }
  std::atomic<bool> stop{false};
  std::atomic<long> sent{0}, failed{0};
  // Set to all 40 threads up front; counting up as they start could show zero too early.
  std::atomic<int> running{2 * kPhones};
  std::vector<std::thread> threads;
  for (int i = 0; i < kPhones; ++i) {
    // Each phone's live view.
    threads.emplace_back([&, i] {
      CURL* curl = curl_easy_init();
      curl_easy_setopt(curl, CURLOPT_URL, (base + "/api/events").c_str());
      curl_easy_setopt(curl, CURLOPT_COOKIE, cookies[static_cast<size_t>(i)].c_str());
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
      curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stop);
      // The stream is ended from here: a non-zero return makes curl abort the transfer. curl calls
      // this about once a second even when no data comes, so `stop` is noticed on a silent stream
      // too. The plus turns the lambda into a plain function pointer, which a variadic call needs.
      curl_easy_setopt(
          curl, CURLOPT_XFERINFOFUNCTION, +[](void* s, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
            return static_cast<std::atomic<bool>*>(s)->load() ? 1 : 0;
          });
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      curl_easy_perform(curl);
      curl_easy_cleanup(curl);
      --running;
    });
    // Its requests: 10 a second, mostly looking, now and then searching, adding and removing.
    threads.emplace_back([&, i] {
      CURL* curl = curl_easy_init();
      const std::string& cookie = cookies[static_cast<size_t>(i)];
      std::string songs;
      // Finds a song number to add later. If the answer is no JSON object or has no songs, `song`
      // stays empty and the adding turns ask for the state instead.
      Request(curl, "GET", base + "/api/search?q=", cookie, "", &songs);
      const nlohmann::json found = nlohmann::json::parse(songs, nullptr, false);
      const std::string song =
          found.is_object() && !found["songs"].empty() ? found["songs"][0]["no"].get<std::string>() : "";
      // 1000000 * 20 / 200 is 100000 microseconds, one turn every 100 ms.
      const auto period = std::chrono::microseconds(1000000 * kPhones / kRequestsPerSecond);
      auto next = Clock::now();
      for (long n = 0; !stop; ++n) {
        long status = 0;
        // Of ten turns one searches, one adds and removes, and eight ask for the state. A
        // successful add sends two requests, so ten turns make 11 and the full load is about 220 a
        // second.
        if (n % 10 == 3) {
          status = Request(curl, "GET", base + "/api/search?q=" + std::to_string(n % 7), cookie);
        } else if (n % 10 == 6 && !song.empty()) {
          std::string added;
          status = Request(curl, "POST", base + "/api/orders", cookie, "{\"song\":\"" + song + "\"}", &added);
          const nlohmann::json a = nlohmann::json::parse(added, nullptr, false);
          if (status == 201 && a.is_object()) {
            // Counts the add; the removal is counted with the other requests below, and its status
            // replaces the add's.
            ++sent;
            status = Request(curl, "DELETE", base + "/api/orders/" + std::to_string(a["id"].get<int>()), cookie);
          }
        } else {
          status = Request(curl, "GET", base + "/api/state", cookie);
        }
        ++sent;
        if (status < 200 || status >= 300) ++failed;
        // The schedule advances by fixed steps, not from the end of the request, so after a slow
        // answer the next turns follow at once and the average rate holds.
        next += period;
        std::this_thread::sleep_until(next);
      }
      curl_easy_cleanup(curl);
      --running;
    });
  }
  const auto loadStart = Clock::now();
  const std::vector<double> loaded = PageCallGaps(main->View(), handled, call, expected(), kSeconds);
  // The last batch runs past the 60 s, so the rate is worked out from the time really spent.
  const double loadSeconds = std::chrono::duration<double>(Clock::now() - loadStart).count();
  stop = true;
  // The phones' last requests are answered on this thread's main loop.
  PumpUntil([&] { return running.load() == 0; }, 30000);
  // Joining sooner would block the loop that answers the phones, leaving each to wait for its own
  // time-out.
  for (auto& t : threads) t.join();
  std::printf("phones: %d paired, %ld requests in %.0f s (%.0f a second), %ld not answered 2xx, 20 live streams\n",
              kPhones, sent.load(), loadSeconds, static_cast<double>(sent.load()) / loadSeconds, failed.load());
  std::printf("page call %s without phones   median %.3f ms  p99 %.3f ms  (%zu calls)\n", call.c_str(),
              bench::Percentile(quiet, 0.5), bench::Percentile(quiet, 0.99), quiet.size());
  std::printf(
      "page call %s with phones      median %.3f ms  p99 %.3f ms  (%zu calls)  p99 %.2fx the quiet one  (goal: p99 <= "
      "2 ms)\n",
      call.c_str(), bench::Percentile(loaded, 0.5), bench::Percentile(loaded, 0.99), loaded.size(),
      bench::Percentile(loaded, 0.99) / bench::Percentile(quiet, 0.99));
  // The page-call handler refers to `handlers` and `handled`, which were declared after the form
  // and would be destroyed before it at the end of the scope.
  main.reset();
}

}  // namespace

int main() {
  return bench::RunOnOwnDisplay([] {
    test::TempDir folder;
    Run(folder.path());
  });
}
