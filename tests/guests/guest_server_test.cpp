// The guest server as phones meet it: real HTTP over loopback from threads of this
// process (libcurl), a queue on a real SQLite file, the reference service's
// catalogue (its built-in six songs). The local-network filter sees injected peer addresses, so no test
// sends anything to an address that is not this machine's loopback.
#include "guests/guest_server.h"

#include "guests/catalogue_fetcher.h"
#include "guests/guest_access.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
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

// How a request goes besides its method, address and body.
struct Via {
  std::string host;  // a Host header of its own, as a page of another site sends it; "": the address's
  std::string from;  // the local address it leaves from; "": any
};

// One request as a phone's browser makes it. Never on the main thread: the server
// answers there.
Reply Http(const std::string& method, const std::string& url, const std::string& body = "",
           const std::string& cookie = "", const std::string& type = "application/json", const Via& via = {}) {
  Reply reply;
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  if (!type.empty() && (method == "POST" || !body.empty()))
    headers = curl_slist_append(headers, ("Content-Type: " + type).c_str());
  if (!via.host.empty()) headers = curl_slist_append(headers, ("Host: " + via.host).c_str());
  if (!via.from.empty()) curl_easy_setopt(curl, CURLOPT_INTERFACE, ("host!" + via.from).c_str());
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

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The descriptors this process has open.
size_t OpenDescriptors() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// A plain TCP connection to the server on loopback, as a hostile program opens it; -1 when refused.
int Connect(uint16_t port, int receiveBuffer = 0) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void SendText(int fd, const std::string& text) { (void)!send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// Whether the server has closed the connection; what it sent before is read and dropped.
bool ClosedByServer(int fd) {
  char buffer[16384];
  for (;;) {
    const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) continue;
    if (got == 0) return true;
    if (errno == EINTR) continue;
    return errno != EAGAIN && errno != EWOULDBLOCK;  // reset: closed as well
  }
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
  bool Contains(const std::string& part) {
    std::lock_guard lock(mutex_);
    return text_.find(part) != std::string::npos;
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
    server = std::make_unique<TGuestServer>(orders, KORVELA_GUEST_PAGES, [this] {
      return catalogueUrl.empty() ? catalogue.Url("/catalogue") : catalogueUrl;
    });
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
  std::string catalogueUrl;  // "": the reference service's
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
  // Names that would show as someone else's are refused, and pair nobody.
  for (const char* name : {"\u202eannA", "Anna\u200b", "\u2067Host\u2069", "Anna\u0085"}) {
    const std::string body = Json{{"code", server->Pairing().Code()}, {"name", name}}.dump();
    EXPECT_EQ(OffMain([&] { return Http("POST", Url("/api/pair"), body); }).status, 400) << body;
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
  for (int i = 0; i < kPhones; ++i) {
    peer = "192.168.1." + std::to_string(10 + i);  // twenty phones, twenty addresses
    cookies.push_back(PairAs("P" + std::to_string(i)));
  }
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

TEST_F(GuestServer, GuessingFromManyAddressesComparesAtMostTheBudgetAndTheHostSeesIt) {
  int64_t now = 1'000'000;
  server->NowMs = [&] { return now; };
  int told = 0;
  server->OnGuestsChanged = [&] { ++told; };
  const std::string wrong = server->Pairing().Code() == "000000" ? "000001" : "000000";
  const auto pair = [&](const std::string& code, const Via& via = {}) {
    const std::string body = Json{{"code", code}, {"name", "x"}}.dump();
    return OffMain([&] { return Http("POST", Url("/api/pair"), body, "", "application/json", via); });
  };
  // 40 loopback addresses, five guesses each: the one network of this machine, locked after five.
  server->PeerOf = nullptr;
  std::map<long, int> loopback;
  for (int a = 1; a <= 40; ++a)
    for (int g = 0; g < 5; ++g) ++loopback[pair(wrong, {"", "127.0.0." + std::to_string(a)}).status];
  EXPECT_EQ(loopback[403], TGuestPairing::kWrongCodesAllowed);
  EXPECT_EQ(loopback[429], 200 - TGuestPairing::kWrongCodesAllowed);
  // 40 networks of the local network (an IPv6 /64 each, as one device can take), five
  // guesses each: together they get what is left of the budget, then everyone waits.
  server->PeerOf = [this](SoupServerMessage*) { return peer; };
  std::map<long, int> lan;
  for (int n = 1; n <= 40; ++n)
    for (int g = 1; g <= 5; ++g) {
      peer = "fd00:0:0:" + std::to_string(n) + "::" + std::to_string(g);
      ++lan[pair(wrong).status];
    }
  EXPECT_EQ(loopback[403] + lan[403], TGuestPairing::kWrongCodesEverywhere) << "codes compared in all";
  EXPECT_EQ(lan[429], 200 - lan[403]);
  // The right code from a phone that never guessed waits too, and the host sees why.
  peer = "192.168.1.30";
  const Reply held = pair(server->Pairing().Code());
  EXPECT_EQ(held.status, 429);
  EXPECT_GT(std::stoi(held.headers.at("retry-after")), 0);
  EXPECT_LE(std::stoi(held.headers.at("retry-after")), TGuestPairing::kEverywhereWindowMs / 1000);
  EXPECT_EQ(Json::parse(GuestAccessJson(*server))["guessed"], true);
  EXPECT_GE(told, 1) << "the host's page is not told";
  EXPECT_TRUE(server->Pairing().Guests().empty());
  // After the window the right code pairs.
  now += TGuestPairing::kEverywhereWindowMs;
  EXPECT_EQ(pair(server->Pairing().Code()).status, 200);
  EXPECT_EQ(Json::parse(GuestAccessJson(*server))["guessed"], false);
  // Spent again: the host's new code opens pairing at once.
  for (int n = 41; n <= 60 && !server->Pairing().Guessed(); ++n) {
    peer = "fd00:0:0:" + std::to_string(n) + "::1";
    pair(wrong);
  }
  ASSERT_TRUE(server->Pairing().Guessed());
  server->Pairing().Renew();
  peer = "192.168.1.31";
  EXPECT_EQ(pair(server->Pairing().Code()).status, 200);
}

TEST_F(GuestServer, OnlyRequestsNamingTheServersOwnAddressOrAShownNameAreAnswered) {
  const std::string cookie = PairAs("Anna");
  const std::string port = std::to_string(server->Port());
  struct Case {
    std::string host, path;
    long status;
  };
  const std::vector<Case> cases{
      {"", "/", 200},  // the address itself, as curl names it
      {"127.0.0.1:" + port, "/api/state", 200},
      // A page of another site whose name was made to point here.
      {"evil.example:" + port, "/", 421},
      {"evil.example:" + port, "/api/state", 421},
      {"evil.example", "/guest.js", 421},
      {"localhost:" + port, "/", 421},
      {"karaoke.local:" + port, "/", 421},
      // Not this connection's address, or not its port.
      {"127.0.0.1", "/", 421},
      {"127.0.0.1:1", "/", 421},
      {"192.168.1.5:" + port, "/", 421},
  };
  for (const Case& c : cases) {
    const Reply r = OffMain([&] { return Http("GET", Url(c.path), "", cookie, "", {c.host, ""}); });
    EXPECT_EQ(r.status, c.status) << c.host << c.path << " " << r.body;
    if (c.status == 421) {
      EXPECT_EQ(r.body, "") << c.host;
    }
  }
  // Pairing through such a name is refused before the code is looked at.
  const std::string right = Json{{"code", server->Pairing().Code()}, {"name", "Eve"}}.dump();
  EXPECT_EQ(OffMain([&] {
              return Http("POST", Url("/api/pair"), right, "", "application/json", {"evil.example:" + port, ""});
            }).status,
            421);
  EXPECT_EQ(server->Pairing().Guests().size(), 1u);
  // A name the host chose to show is answered, in any case; other names still are not.
  config.hostNames = {"karaoke.local"};
  server->Configure(config);
  for (const auto& [host, status] : std::vector<std::pair<std::string, long>>{
           {"karaoke.local:" + port, 200}, {"KARAOKE.LOCAL:" + port, 200}, {"evil.example:" + port, 421}})
    EXPECT_EQ(OffMain([&] { return Http("GET", Url("/"), "", "", "", {host, ""}); }).status, status) << host;
  EXPECT_NE(Json::parse(GuestAccessJson(*server))["urls"].dump().find("http://karaoke.local:" + port + "/"),
            std::string::npos);
  // IPv6 loopback, where this machine has it.
  const Reply v6 = OffMain([&] { return Http("GET", "http://[::1]:" + port + "/"); });
  if (v6.status != 0) {
    EXPECT_EQ(v6.status, 200);
  }
}

TEST_F(GuestServer, OneAddressPairingFortyTimesKeepsAFewSessionsAndThePhonesAreCapped) {
  peer = "192.168.1.50";
  std::vector<std::string> cookies{PairAs("Mallory")};
  EventStream first(Url("/api/events"), cookies[0]);
  ASSERT_TRUE(PumpUntil([&] { return first.States().size() >= 1; }, kWaitMs)) << first.Text();
  while (cookies.size() < 40) cookies.push_back(PairAs("Mallory"));
  // The oldest sessions are ended as new ones replace them; the first one's view is told.
  EXPECT_EQ(server->Pairing().Guests().size(), TGuestPairing::kSessionsPerDevice);
  EXPECT_TRUE(PumpUntil([&] { return first.Ended(); }, kWaitMs)) << first.Text();
  EXPECT_NE(first.Text().find("event: removed"), std::string::npos);
  size_t live = 0;
  for (size_t i = 0; i < cookies.size(); ++i) {
    const long status = OffMain([&] { return Http("GET", Url("/api/state"), "", cookies[i]); }).status;
    EXPECT_EQ(status, i + TGuestPairing::kSessionsPerDevice >= cookies.size() ? 200 : 401) << i;
    live += status == 200;
  }
  EXPECT_EQ(live, TGuestPairing::kSessionsPerDevice);
  Json access = Json::parse(GuestAccessJson(*server));
  EXPECT_EQ(access["phones"].size(), TGuestPairing::kSessionsPerDevice);
  EXPECT_EQ(access["maxPhones"], TGuestPairing::kDefaultMaxGuests);
  // Forty more devices: the host's list stops at the cap; the others are told it is full.
  std::map<long, int> statuses;
  for (int i = 1; i <= 40; ++i) {
    peer = "192.168.2." + std::to_string(i);
    const std::string body = Json{{"code", server->Pairing().Code()}, {"name", "P"}}.dump();
    ++statuses[OffMain([&] { return Http("POST", Url("/api/pair"), body); }).status];
  }
  EXPECT_EQ(server->Pairing().Guests().size(), TGuestPairing::kDefaultMaxGuests);
  EXPECT_EQ(statuses[200], static_cast<int>(TGuestPairing::kDefaultMaxGuests - TGuestPairing::kSessionsPerDevice));
  EXPECT_EQ(statuses[503], 40 - statuses[200]);
  access = Json::parse(GuestAccessJson(*server));
  EXPECT_EQ(access["phones"].size(), TGuestPairing::kDefaultMaxGuests);
}

TEST_F(GuestServer, StalledConnectionsAreClosedInTimeAndAPhoneIsServedMeanwhile) {
  const std::string cookie = PairAs("Anna");
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server->Port()) + "\r\n";
  // What each stalled connection sends before it stops.
  enum Kind { kHalfLine, kDribble, kNoBody, kIdle, kSilent, kKinds };
  const std::string opening[kKinds] = {
      "GET /api/sta",
      "GET / HTTP/1.1\r\n" + host + "X-Slow: ",  // then a byte a second, without end
      "POST /api/pair HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"c",
      "GET /guest.js HTTP/1.1\r\n" + host + "\r\n",  // a whole request, then nothing more
      "",
  };
  struct Limits {
    const char* name;
    TConnectionLimits limits;
  };
  TConnectionLimits few;
  few.most = 40;
  for (const Limits& run : {Limits{"default limits", {}}, Limits{"at most 40 in all", few}}) {
    SCOPED_TRACE(run.name);
    config.connections = run.limits;
    server->Configure(config);
    ASSERT_TRUE(PumpUntil([&] { return server->Connections() == 0; }, kWaitMs));
    const size_t descriptors = OpenDescriptors();
    struct Stalled {
      int fd;
      Kind kind;
      int64_t openedMs, closedMs;
    };
    constexpr int kStalled = 300;
    std::vector<Stalled> stalled;
    std::atomic<bool> opened{false}, over{false};
    std::thread attacker([&] {
      for (int i = 0; i < kStalled; ++i) {
        const Kind kind = static_cast<Kind>(i % kKinds);
        const int fd = Connect(server->Port());
        if (fd < 0) continue;
        SendText(fd, opening[kind]);
        stalled.push_back({fd, kind, SteadyMs(), 0});
      }
      opened = true;
      for (int tick = 0; tick < 200; ++tick) {  // 20 s at most
        bool all = true;
        for (Stalled& c : stalled) {
          if (c.closedMs == 0 && ClosedByServer(c.fd)) c.closedMs = SteadyMs();
          if (c.closedMs == 0 && c.kind == kDribble && tick % 10 == 0) SendText(c.fd, "x");
          all = all && c.closedMs != 0;
        }
        if (all) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      over = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return opened.load(); }, kWaitMs * 2));
    // A phone while they hang on: served at once.
    const int64_t asked = SteadyMs();
    const Reply state = OffMain([&] { return Http("GET", Url("/api/state"), "", cookie); });
    EXPECT_EQ(state.status, 200);
    EXPECT_LT(SteadyMs() - asked, 2000) << "the phone waited";
    EXPECT_LE(server->Connections(), std::min(run.limits.most, run.limits.mostPerDevice) + 1);
    const bool ended = PumpUntil([&] { return over.load(); }, kWaitMs * 2);
    attacker.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(stalled.size(), static_cast<size_t>(kStalled));
    int64_t longest = 0;
    for (const Stalled& c : stalled) {
      EXPECT_NE(c.closedMs, 0) << "kind " << c.kind << " still open";
      if (c.closedMs != 0) longest = std::max(longest, c.closedMs - c.openedMs);
    }
    EXPECT_LE(longest, 15000);
    for (const Stalled& c : stalled) close(c.fd);
    // Every descriptor the attack took is given back.
    EXPECT_TRUE(PumpUntil([&] { return OpenDescriptors() == descriptors && server->Connections() == 0; }, kWaitMs))
        << OpenDescriptors() << " descriptors, " << descriptors << " before; " << server->Connections()
        << " connections";
  }
}

TEST_F(GuestServer, HeadsTooLargeWithAMethodOfTheirOwnOrFramingTheirBodyOddlyAreClosedUnanswered) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server->Port()) + "\r\n";
  struct Case {
    std::string request;
    bool answered;
  };
  const std::vector<Case> cases{
      {"GET /guest.js HTTP/1.1\r\n" + host + "\r\n", true},
      {"GET /guest.js HTTP/1.1\n" + host.substr(0, host.size() - 2) + "\n\n", true},
      // What libsoup would keep in memory for good: a body framed in a way it cannot read, with a long target.
      {"GET /" + std::string(6000, 'a') + " HTTP/1.1\r\n" + host + "Transfer-Encoding: bogus\r\n\r\n", false},
      {"POST /api/pair HTTP/1.1\r\n" + host + "transfer-encoding : chunked\r\n\r\n5\r\n{\"a\":\r\n0\r\n\r\n", false},
      {"POST /api/pair HTTP/1.1\r\n" + host + "Content-Length: 5x\r\n\r\n{\"a\":", false},
      {"POST /api/pair HTTP/1.1\r\n" + host + "Content-Length: 2\r\nContent-Length: 5\r\n\r\n{\"a\":", false},
      // A method of its own (libsoup keeps each one's name for good).
      {"FETCH" + std::string(3000, 'X') + " / HTTP/1.1\r\n" + host + "\r\n", false},
      {"get /guest.js HTTP/1.1\r\n" + host + "\r\n", false},
      // A head larger than a phone's.
      {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", false},
      {"GET / HTTP/1.1\r\n" + host + "X-Pad: " + std::string(9000, 'b') + "\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    const std::string answer = OffMain([&] {
      const int fd = Connect(server->Port());
      SendText(fd, c.request);
      std::string got;
      char buffer[4096];
      for (int i = 0; i < 100; ++i) {  // 10 s at most
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) got.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
        else std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      close(fd);
      return got;
    });
    if (c.answered) {
      EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << c.request.substr(0, 60);
    } else {
      EXPECT_EQ(answer, "") << c.request.substr(0, 60);
    }
  }
  EXPECT_TRUE(PumpUntil([&] { return server->Connections() == 0; }, kWaitMs));
}

TEST_F(GuestServer, ALiveViewWhoseReaderStoppedIsCutOffWhileTheOthersFollow) {
  const std::string anna = PairAs("Anna");
  peer = "192.168.1.9";
  const std::string ben = PairAs("Ben");
  // A long queue, so that every state the phones are sent is large.
  Json many = Json::array();
  for (int i = 0; i < 300; ++i)
    many.push_back(Json{{"Source", "host"},
                        {"Song",
                         {{"SongNumber", std::to_string(200000 + i)},
                          {"SongName", std::string(120, 'x') + std::to_string(i)},
                          {"SingerName", "s"},
                          {"SongFile", {{"SongNumber", std::to_string(200000 + i)}}}}}});
  ASSERT_TRUE(orders.Add(many.dump()));
  ASSERT_EQ(orders.Count(), 300);
  // Ben's phone opens its view and reads nothing more, with a small window.
  const int fd = Connect(server->Port(), 4096);
  ASSERT_GE(fd, 0);
  SendText(fd, "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->Port()) + "\r\nCookie: " + ben +
                   "\r\n\r\n");
  EventStream live(Url("/api/events"), anna);
  ASSERT_TRUE(PumpUntil([&] { return live.States().size() >= 1 && server->Connections() == 2; }, kWaitMs));
  int pushes = 0;
  // Whether Anna's view has had a song announced; looked at between turns of the main
  // loop, so that the search through what she got never holds back the sending.
  const auto annaHas = [&](const std::string& song) {
    for (uint32_t waited = 0; waited < kWaitMs; waited += 20) {
      if (live.Contains(R"("now":{"name":")" + song + "\"")) return true;
      PumpFor(20);
    }
    return false;
  };
  // Each change (about 40 KB) goes out once Anna has had the one before: only Ben falls behind.
  for (; pushes < 400 && server->Connections() == 2; ++pushes) {
    const std::string song = "song " + std::to_string(pushes);
    server->SetAnnouncement({song, "s", ""}, {});
    ASSERT_TRUE(annaHas(song)) << song;
  }
  EXPECT_LT(pushes, 400) << "never cut off";
  EXPECT_EQ(server->Connections(), 1u);
  // Anna's view goes on; Ben's ends after what it was given.
  server->SetAnnouncement({"last", "s", ""}, {});
  EXPECT_TRUE(annaHas("last")) << pushes << " pushes";
  EXPECT_FALSE(live.Ended());
  EXPECT_TRUE(PumpUntil([&] { return ClosedByServer(fd); }, kWaitMs));
  close(fd);
}

TEST_F(GuestServer, SearchesBeyondWhatTheCatalogueQueueHoldsAreRefusedAtOnce) {
  // A catalogue that takes connections and never answers.
  const int quiet = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
  socklen_t size = sizeof at;
  ASSERT_EQ(bind(quiet, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(quiet, 64), 0);
  getsockname(quiet, reinterpret_cast<sockaddr*>(&at), &size);
  catalogueUrl = "http://127.0.0.1:" + std::to_string(ntohs(at.sin_port)) + "/catalogue";
  const std::string cookie = PairAs("Anna");
  constexpr int kSearches = 20;
  std::vector<long> statuses(kSearches);
  std::vector<int64_t> took(kSearches);
  std::atomic<int> busy{0}, finished{0};
  std::vector<std::thread> phones;
  for (int i = 0; i < kSearches; ++i)
    phones.emplace_back([&, i] {
      const int64_t start = SteadyMs();
      const Reply r = Http("GET", Url("/api/search?q=a" + std::to_string(i)), "", cookie);
      statuses[static_cast<size_t>(i)] = r.status;
      took[static_cast<size_t>(i)] = SteadyMs() - start;
      if (r.status == 503) ++busy;
      ++finished;
    });
  // One under way and kMostWaiting waiting; the others are refused without waiting.
  const int refused = kSearches - 1 - static_cast<int>(TCatalogueFetcher::kMostWaiting);
  EXPECT_TRUE(PumpUntil([&] { return busy.load() >= refused; }, kWaitMs));
  PumpFor(300);
  EXPECT_GE(busy.load(), refused);
  EXPECT_LE(busy.load(), refused + 1);
  // The held ones end with the server.
  server->Stop();
  EXPECT_TRUE(PumpUntil([&] { return finished.load() == kSearches; }, kWaitMs));
  for (auto& t : phones) t.join();
  for (int i = 0; i < kSearches; ++i)
    if (statuses[static_cast<size_t>(i)] == 503) {
      EXPECT_LT(took[static_cast<size_t>(i)], 3000) << i;
    }
  close(quiet);
}

}  // namespace
}  // namespace korvela
