// The guest server as phones meet it: real HTTP over loopback from threads of this
// process (libcurl), a queue on a real SQLite file, the reference service's
// catalogue (its built-in six songs). The local-network filter sees injected peer addresses, so no test
// sends anything to an address that is not this machine's loopback.
#include "guests/guest_server.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/main_thread.h"
#include "queue/play_objects.h"
#include "queue/play_order_list.h"
#include "support/ref_service.h"
#include "support/temp_dir.h"

namespace korvela {
namespace {

using Json = nlohmann::json;
constexpr uint32_t kWaitMs = 20000;

struct Reply {
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names, the last of each
  Json json() const { return Json::parse(body, nullptr, false); }
};

size_t Collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

size_t CollectHeader(char* data, size_t size, size_t count, void* out) {
  const std::string line(data, size * count);
  const size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of("\r\n") + 1);
    (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
  }
  return size * count;
}

// One request as a phone's browser makes it. Never on the main thread: the server
// answers there.
Reply Http(const std::string& method, const std::string& url, const std::string& body = "",
           const std::string& cookie = "", const std::string& type = "application/json") {
  Reply reply;
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  if (!type.empty() && (method == "POST" || !body.empty()))
    headers = curl_slist_append(headers, ("Content-Type: " + type).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method == "POST" || !body.empty()) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  if (!cookie.empty()) curl_easy_setopt(curl, CURLOPT_COOKIE, cookie.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 15000L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);  // "..": as a hostile phone sends it
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

// Runs `work` on a thread while the main loop serves, and gives back its result.
template <class F>
auto OffMain(F work) -> decltype(work()) {
  std::atomic<bool> done{false};
  decltype(work()) result{};
  std::thread t([&] {
    result = work();
    done = true;
  });
  const bool finished = PumpUntil([&] { return done.load(); }, kWaitMs * 2);
  t.join();
  EXPECT_TRUE(finished);
  return result;
}

// A phone's live view: the events read so far, on a thread of their own.
class EventStream {
 public:
  EventStream(const std::string& url, const std::string& cookie) {
    thread_ = std::thread([this, url, cookie] {
      CURL* curl = curl_easy_init();
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      curl_easy_setopt(curl, CURLOPT_COOKIE, cookie.c_str());
      curl_easy_setopt(
          curl, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* self) -> size_t {
            auto* me = static_cast<EventStream*>(self);
            std::lock_guard lock(me->mutex_);
            me->text_.append(d, s * n);
            return s * n;
          });
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
      curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(
          curl, CURLOPT_XFERINFOFUNCTION, +[](void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
            return static_cast<EventStream*>(self)->stop_.load() ? 1 : 0;
          });
      curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      curl_easy_perform(curl);
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status_);
      curl_easy_cleanup(curl);
      ended_ = true;
    });
  }
  ~EventStream() {
    stop_ = true;
    PumpUntil([this] { return ended_.load(); }, kWaitMs);
    thread_.join();
  }
  // The data of every "state" event so far.
  std::vector<Json> States() {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    size_t at = 0;
    while ((at = text_.find("event: state\ndata: ", at)) != std::string::npos) {
      at += 19;
      const size_t end = text_.find("\n\n", at);
      if (end == std::string::npos) break;
      out.push_back(Json::parse(text_.substr(at, end - at), nullptr, false));
    }
    return out;
  }
  std::string Text() {
    std::lock_guard lock(mutex_);
    return text_;
  }
  bool Ended() const { return ended_; }

 private:
  std::mutex mutex_;
  std::string text_;
  std::atomic<bool> stop_{false}, ended_{false};
  long status_ = 0;
  std::thread thread_;
};

class GuestServer : public testing::Test {
 protected:
  void SetUp() override {
    server =
        std::make_unique<TGuestServer>(orders, KORVELA_GUEST_PAGES, [this] { return catalogue.Url("/catalogue"); });
    server->PeerOf = [this](SoupServerMessage*) { return peer; };
    config.port = 0;
    ASSERT_TRUE(server->Start(config)) << server->LastError();
    ASSERT_GT(server->Port(), 0);
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server->Port()) + path; }

  // Paired under `name`: the cookie to send.
  std::string PairAs(const std::string& name) {
    const std::string body = Json{{"code", server->Pairing().Code()}, {"name", name}}.dump();
    Reply r = OffMain([&] { return Http("POST", Url("/api/pair"), body); });
    EXPECT_EQ(r.status, 200) << r.body;
    const std::string cookie = r.headers["set-cookie"];
    return cookie.substr(0, cookie.find(';'));
  }
  // A search that makes the songs known, and its songs.
  Json Search(const std::string& cookie, const std::string& query = "q=&page=1") {
    const Reply r = OffMain([&] { return Http("GET", Url("/api/search?" + query), "", cookie); });
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json()["songs"];
  }
  Reply Add(const std::string& cookie, const std::string& song, bool top = false) {
    const std::string body = Json{{"song", song}, {"top", top}}.dump();
    return OffMain([&] { return Http("POST", Url("/api/orders"), body, cookie); });
  }
  std::vector<std::string> Queue() {
    std::vector<std::string> out;
    for (int i = 0; i < orders.Count(); ++i) out.push_back(orders[i].SongNumber() + "/" + orders[i].Performer);
    return out;
  }

  test::TempDir dir, serviceRoot;
  test::RefService catalogue{serviceRoot.path()};  // its built-in catalogue of six songs
  TKxPlayOrderList orders{(dir / "ikx.dat").string(), TPlayListMode::plmHome};
  TGuestServerConfig config;
  std::string peer = "127.0.0.1";
  std::unique_ptr<TGuestServer> server;
};

TEST_F(GuestServer, PairingGivesAnHttpOnlyStrictCookieAndOnlyItOpensTheQueue) {
  const auto pair = [&](const std::string& code) {
    const std::string body = Json{{"code", code}, {"name", "Anna"}}.dump();
    return OffMain([&] { return Http("POST", Url("/api/pair"), body); });
  };
  const std::string wrong = server->Pairing().Code() == "000000" ? "000001" : "000000";
  Reply r = pair(wrong);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.headers.count("set-cookie"), 0u);
  r = pair(server->Pairing().Code());
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string cookie = r.headers["set-cookie"];
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos) << cookie;
  const std::string session = cookie.substr(0, cookie.find(';'));
  EXPECT_EQ(session.size(), std::string("korvela_guest=").size() + 32) << session;

  r = OffMain([&] { return Http("GET", Url("/api/state"), "", session); });
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["me"]["name"], "Anna");
  EXPECT_EQ(r.json()["orders"], Json::array());
  // No cookie, a forged one, and one removed by the host: refused.
  std::string forged = session;
  forged.back() = forged.back() == 'a' ? 'b' : 'a';
  for (const std::string& c : {std::string(), forged}) {
    EXPECT_EQ(OffMain([&] { return Http("GET", Url("/api/state"), "", c); }).status, 401) << c;
    EXPECT_EQ(OffMain([&] { return Http("GET", Url("/api/search?q=a"), "", c); }).status, 401) << c;
  }
  ASSERT_EQ(server->Pairing().Guests().size(), 1u);
  EXPECT_TRUE(server->RemoveGuest(server->Pairing().Guests()[0].id));
  EXPECT_EQ(OffMain([&] { return Http("GET", Url("/api/state"), "", session); }).status, 401);
}

TEST_F(GuestServer, FiveWrongCodesLockTheAddressOutAndOtherNetworksAreRefused) {
  const std::string wrong = server->Pairing().Code() == "000000" ? "000001" : "000000";
  peer = "192.168.7.20";
  for (int i = 0; i < 5; ++i) {
    const std::string body = Json{{"code", wrong}, {"name", "x"}}.dump();
    EXPECT_EQ(OffMain([&] { return Http("POST", Url("/api/pair"), body); }).status, 403);
  }
  const std::string right = Json{{"code", server->Pairing().Code()}, {"name", "x"}}.dump();
  const Reply locked = OffMain([&] { return Http("POST", Url("/api/pair"), right); });
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(locked.headers.at("retry-after"), "60");
  peer = "192.168.7.21";
  EXPECT_EQ(OffMain([&] { return Http("POST", Url("/api/pair"), right); }).status, 200);

  // Outside the local network nothing is answered, not even the page; the host
  // may widen it.
  peer = "203.0.113.9";
  for (const char* path : {"/", "/guest.js", "/api/state", "/api/pair"})
    EXPECT_EQ(OffMain([&] { return Http("GET", Url(path)); }).status, 403) << path;
  EXPECT_EQ(OffMain([&] { return Http("POST", Url("/api/pair"), right); }).status, 403);
  config.anyAddress = true;
  server->Configure(config);
  EXPECT_EQ(OffMain([&] { return Http("GET", Url("/")); }).status, 200);
}

TEST_F(GuestServer, RequestsOfTheWrongFormAreRefusedBeforeTheyReachTheQueue) {
  const std::string cookie = PairAs("Anna");
  Search(cookie);
  const std::string song = R"({"song":"100001"})";
  struct Case {
    std::string method, path, body, type;
    long status;  // 0: 400 or 404, refused either way
  };
  const std::vector<Case> cases{
      {"PUT", "/api/orders", song, "application/json", 405},
      {"PATCH", "/api/orders", song, "application/json", 405},
      {"POST", "/api/orders", song, "text/plain", 415},
      {"POST", "/api/orders", "song=100001", "application/x-www-form-urlencoded", 415},
      {"POST", "/api/orders", R"({"song":"100001","pad":")" + std::string(5000, 'x') + "\"}", "application/json", 413},
      {"POST", "/api/orders", "[1,2]", "application/json", 400},
      {"POST", "/api/orders", R"({"song":"no such"})", "application/json", 400},
      {"POST", "/api/orders", R"({"song":"999999"})", "application/json", 404},
      {"POST", "/api/orders", R"({"song":"100001","top":true})", "application/json", 403},
      {"GET", "/api/orders", "", "", 404},
      {"GET", "/api/search?q=a&sort=new", "", "", 400},
      {"DELETE", "/api/orders/abc", "", "", 400},
      {"DELETE", "/api/orders/77", "", "", 403},
      {"GET", "/api/unknown", "", "", 404},
      {"GET", "/../../etc/passwd", "", "", 0},
      {"GET", "/guest.js/../index.html", "", "", 0},
  };
  for (const Case& c : cases) {
    const Reply r = OffMain([&] { return Http(c.method, Url(c.path), c.body, cookie, c.type); });
    if (c.status == 0) {
      EXPECT_TRUE(r.status == 400 || r.status == 404) << c.path << " " << r.status;
      continue;
    }
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << r.body;
    if (r.status >= 400) {
      EXPECT_TRUE(r.json().contains("error")) << r.body;
    }
  }
  EXPECT_EQ(orders.Count(), 0) << "a refused request changed the queue";
  // The page's own files, with a policy that keeps other scripts out.
  const Reply page = OffMain([&] { return Http("GET", Url("/")); });
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("guest.js"), std::string::npos);
  EXPECT_NE(page.headers.at("content-security-policy").find("default-src 'self'"), std::string::npos);
}

TEST_F(GuestServer, GuestsSearchAddUnderTheirNameAndRemoveOnlyTheirOwn) {
  const std::string anna = PairAs("Anna"), ben = PairAs("Ben");
  const Json songs = Search(anna, "q=%E6%9C%88%E4%BA%AE&by=title");  // 月亮
  ASSERT_FALSE(songs.empty());
  const std::string moon = songs[0]["no"];
  EXPECT_NE(songs[0]["name"].get<std::string>().find("月亮"), std::string::npos) << songs.dump();
  const Json popular = Search(ben);
  ASSERT_GE(popular.size(), 3u);

  const Reply added = Add(anna, moon);
  ASSERT_EQ(added.status, 201) << added.body;
  ASSERT_EQ(Add(ben, popular[1]["no"]).status, 201);
  EXPECT_EQ(Queue(), (std::vector<std::string>{moon + "/Anna", popular[1]["no"].get<std::string>() + "/Ben"}));
  EXPECT_EQ(orders[0].Source, "guest");
  EXPECT_EQ(orders[0].Song().SongName, songs[0]["name"]) << "the name comes from the catalogue";

  // The state marks each guest's own songs; only those can be removed by them.
  const Reply state = OffMain([&] { return Http("GET", Url("/api/state"), "", ben); });
  ASSERT_EQ(state.status, 200);
  const int benId = state.json()["me"]["id"];
  EXPECT_NE(state.json()["orders"][0]["guest"], benId);
  EXPECT_EQ(state.json()["orders"][1]["guest"], benId);
  EXPECT_EQ(state.json()["mine"], 1);
  EXPECT_EQ(state.json()["orders"][0]["performer"], "Anna");
  const std::string annas = "/api/orders/" + std::to_string(added.json()["id"].get<int>());
  EXPECT_EQ(OffMain([&] { return Http("DELETE", Url(annas), "", ben); }).status, 403);
  EXPECT_EQ(OffMain([&] { return Http("DELETE", Url(annas), "", anna); }).status, 200);
  EXPECT_EQ(Queue(), (std::vector<std::string>{popular[1]["no"].get<std::string>() + "/Ben"}));

  // "Sing next" when the host allows it: right after the song that plays.
  config.topAllowed = true;
  server->Configure(config);
  ASSERT_EQ(Add(anna, popular[2]["no"]).status, 201);
  orders.SetSelected(0);
  ASSERT_EQ(Add(anna, moon, true).status, 201);
  EXPECT_EQ(orders[1].SongNumber(), moon);
  EXPECT_EQ(orders.Count(), 3);

  // A guest's limit counts the songs still in the queue.
  config.maxOrders = 2;
  server->Configure(config);
  EXPECT_EQ(Add(anna, popular[0]["no"]).status, 429);
  EXPECT_EQ(Add(ben, popular[0]["no"]).status, 201);
  EXPECT_EQ(server->OrdersOf(server->Pairing().Guests()[0].id), 2);
}

TEST_F(GuestServer, PhonesFollowTheQueueLiveAndARemovedPhoneIsToldAndCut) {
  const std::string anna = PairAs("Anna"), ben = PairAs("Ben");
  const Json songs = Search(anna);
  ASSERT_GE(songs.size(), 2u);
  EventStream live(Url("/api/events"), ben);
  ASSERT_TRUE(PumpUntil([&] { return live.States().size() >= 1; }, kWaitMs)) << live.Text();
  EXPECT_EQ(live.States()[0]["orders"], Json::array());

  ASSERT_EQ(Add(anna, songs[0]["no"]).status, 201);
  server->SetAnnouncement({"月亮代表我的心", "邓丽君", "Anna"}, {"甜蜜蜜", "邓丽君", "Ben"});
  const bool heard = PumpUntil(
      [&] {
        const auto states = live.States();
        return !states.empty() && states.back()["orders"].size() == 1 && states.back()["next"].is_object();
      },
      kWaitMs);
  ASSERT_TRUE(heard) << live.Text();
  const Json last = live.States().back();
  EXPECT_EQ(last["orders"][0]["performer"], "Anna");
  EXPECT_NE(last["orders"][0]["guest"], last["me"]["id"]);
  EXPECT_NE(last["orders"][0]["guest"], 0) << "a guest's order is marked as one";
  EXPECT_EQ(last["now"]["name"], "月亮代表我的心");
  EXPECT_EQ(last["next"]["performer"], "Ben");

  // Removed by the host: the stream says so and ends.
  server->RemoveGuest(server->Pairing().Guests()[1].id);
  EXPECT_TRUE(PumpUntil([&] { return live.Ended(); }, kWaitMs)) << live.Text();
  EXPECT_NE(live.Text().find("event: removed"), std::string::npos);
}

TEST_F(GuestServer, TwentyPhonesAddingAtOnceLeaveEveryOrderOnceInAConsistentQueue) {
  constexpr int kPhones = 20, kSongsEach = 3;
  std::vector<std::string> cookies;
  for (int i = 0; i < kPhones; ++i) cookies.push_back(PairAs("P" + std::to_string(i)));
  const Json songs = Search(cookies[0]);
  ASSERT_GE(songs.size(), static_cast<size_t>(kSongsEach));
  // What the main page is given of each addition (the program makes it PlayOrdersUI.Add).
  std::multiset<int32_t> announced;
  orders.AfterListBatchAdd = [&](const std::vector<const TKxPlayOrder*>& added) {
    for (const TKxPlayOrder* order : added) announced.insert(order->OrderId);
  };
  std::atomic<int> created{0}, finished{0};
  std::vector<std::thread> phones;
  for (int i = 0; i < kPhones; ++i)
    phones.emplace_back([&, i] {
      for (int k = 0; k < kSongsEach; ++k) {
        const std::string body = Json{{"song", songs[k]["no"]}}.dump();
        if (Http("POST", Url("/api/orders"), body, cookies[static_cast<size_t>(i)]).status == 201) ++created;
      }
      ++finished;
    });
  const bool done = PumpUntil([&] { return finished.load() == kPhones; }, kWaitMs * 3);
  for (auto& t : phones) t.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(created.load(), kPhones * kSongsEach);
  ASSERT_EQ(orders.Count(), kPhones * kSongsEach);
  std::set<int32_t> ids;
  std::map<std::string, int> perPhone;
  for (int i = 0; i < orders.Count(); ++i) {
    ids.insert(orders[i].OrderId);
    ++perPhone[orders[i].Performer];
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(kPhones * kSongsEach)) << "an order id came twice";
  EXPECT_EQ(announced, std::multiset<int32_t>(ids.begin(), ids.end())) << "the page hears of each order once";
  for (int i = 0; i < kPhones; ++i) EXPECT_EQ(perPhone["P" + std::to_string(i)], kSongsEach);
  // What is stored is what is in memory, in the same order.
  TKxPlayOrderList stored((dir / "ikx.dat").string(), TPlayListMode::plmHome);
  stored.Load();
  ASSERT_EQ(stored.Count(), orders.Count());
  for (int i = 0; i < orders.Count(); ++i) EXPECT_EQ(stored[i].OrderId, orders[i].OrderId);
}

}  // namespace
}  // namespace korvela
