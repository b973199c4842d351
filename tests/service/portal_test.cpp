/*
 * Sends requests to local services that are told to fail in chosen ways, then checks what a single
 * endpoint records and how the endpoint list reacts by retrying, reordering or asking for a
 * diagnosis. The failure is set first, the request runs on another thread because DoTelnet ends
 * the process on the main one, and then the codes, counts and requests seen by the service are
 * compared. Background checks work the other way: the main thread starts them and receives their
 * result while the test pumps it.
 */
#include "service/portal.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "platform/cookie_store.h"
#include "service/portals.h"
#include "service/service_test_support.h"

namespace korvela {
namespace {

using test::DeadUrl;
using test::LinkBookFor;
using test::OffMainThread;
using test::ProtocolService;

const TRequestFields kMyInfo = MakeRequestFields("2.1", "GET_MYINFO", ToJson(TMyInfoRequest{12}));

class Transport : public testing::Test {
 protected:
  // The directory is declared before the cookie store, which needs its path and must be gone
  // before the directory is removed.
  test::TempDir dir;
  TCookieStore cookies{dir / "cookies"};
  std::shared_ptr<test::FakeNetwork> network = std::make_shared<test::FakeNetwork>();

  // Portals made in one test use the same cookie store, which is how a second portal can take up
  // the session of the first.
  std::shared_ptr<TPortal> PortalFor(const std::string& url, int repeat = 1) {
    auto book = LinkBookFor(url, "", repeat);
    return std::make_shared<TPortal>(url, "", *book, cookies);
  }
  // Runs the request away from the main thread and waits for it. The answer goes into a local
  // string first, so the caller's body is replaced even when the request fails.
  bool Telnet(TPortal& portal, std::string* body = nullptr) {
    return OffMainThread([&] {
      std::string ret;
      const bool ok = portal.DoTelnet(kMyInfo, ret);
      if (body != nullptr) *body = ret;
      return ok;
    });
  }
};

TEST_F(Transport, UrlListGivesOneEndpointPerPieceInOrder) {
  // Semicolon, comma and space all separate addresses, and a comma followed by a space yields no
  // empty piece.
  TPortals portals(LinkBookFor("http://a/x;http://b/y, http://c/z", ""), network, cookies);
  ASSERT_EQ(portals.Count(), 3);
  EXPECT_EQ(portals.Items(0)->TelnetUrl(), "http://a/x");
  EXPECT_EQ(portals.Items(1)->TelnetUrl(), "http://b/y");
  EXPECT_EQ(portals.Items(2)->TelnetUrl(), "http://c/z");
  EXPECT_EQ(portals.Items(2)->CheckUrl(), "http://c/z");
  EXPECT_EQ(portals.Version(), "2.1");
}

TEST_F(Transport, SessionCookieIsTakenOnceStoredAndSentAfterARestart) {
  ProtocolService service;
  auto portal = PortalFor(service.TelnetUrl());
  std::string body;
  ASSERT_TRUE(Telnet(*portal, &body));
  EXPECT_NE(body.find(R"("UserId":12)"), std::string::npos);
  const std::string session = portal->SessionID();
  ASSERT_FALSE(session.empty());
  ASSERT_TRUE(Telnet(*portal));
  auto restarted = PortalFor(service.TelnetUrl());  // a new run: nothing in memory
  ASSERT_TRUE(Telnet(*restarted));
  EXPECT_EQ(restarted->SessionID(), session);

  const auto sent = service.RequestsOf("GET_MYINFO");
  ASSERT_EQ(sent.size(), 3u);
  // The first request had no session to send. Its answer set one, which the second request sent
  // from memory and the third from the stored file.
  EXPECT_EQ(sent[0]["Cookie"], "");
  EXPECT_EQ(sent[1]["Cookie"], "PHPSESSID=" + session);
  EXPECT_EQ(sent[2]["Cookie"], "PHPSESSID=" + session);
  EXPECT_EQ(sent[0]["Ver"], "2.1");
  EXPECT_EQ(sent[0]["Params"], R"({"UserId":12})");

  struct stat st {};
  ASSERT_EQ(::stat(cookies.File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Transport, SetCookieParsing) {
  EXPECT_EQ(TPortal::ParseSetCookie("PHPSESSID=abc; path=/"), "abc");
  // Only the text up to the first semicolon counts, and it is split at its first equals sign, so
  // the value may contain another one.
  EXPECT_EQ(TPortal::ParseSetCookie("other=v=1;x=y"), "v=1");
  // The first piece has no equals sign, so the result is empty; the pair after the semicolon is
  // not considered.
  EXPECT_EQ(TPortal::ParseSetCookie("novalue; a=b"), "");
  EXPECT_EQ(TPortal::ParseSetCookie("s=plain"), "plain");
}

TEST_F(Transport, ErrorCodesAndCounts) {
  ProtocolService service;
  auto portal = PortalFor(service.TelnetUrl());
  service.Fail("GET_MYINFO", "status", 0, 500);
  EXPECT_FALSE(Telnet(*portal));
  EXPECT_FALSE(Telnet(*portal));
  EXPECT_EQ(portal->LastError(), 500);
  EXPECT_EQ(portal->ResponseCode(), 500);
  // Both failures had the same code and add up to 2. The different error that follows starts again
  // at 1, and a successful answer sets the count to 0.
  EXPECT_EQ(portal->ErrorCount(), 2);
  service.Fail("GET_MYINFO", "error");
  EXPECT_FALSE(Telnet(*portal));
  EXPECT_EQ(portal->LastError(), kErrServiceError);
  // The HTTP exchange itself went well; the error was reported inside the answer.
  EXPECT_EQ(portal->ResponseCode(), 200);
  EXPECT_EQ(portal->ErrorCount(), 1);
  service.Fail("GET_MYINFO", "garbage");  // answered: not JSON is no service error
  std::string body;
  EXPECT_TRUE(Telnet(*portal, &body));
  EXPECT_EQ(body, "<html>this is not the service</html>");
  EXPECT_EQ(portal->LastError(), 0);
  EXPECT_EQ(portal->ErrorCount(), 0);
  EXPECT_GE(portal->TotalTime(), 0);
  EXPECT_GT(portal->WorkCount(), 0);

  auto dead = PortalFor(DeadUrl());
  EXPECT_FALSE(Telnet(*dead));
  // A failed connection leaves the system's socket error as the code, and -1 shows that no HTTP
  // status arrived.
  EXPECT_EQ(dead->LastError(), ECONNREFUSED);
  EXPECT_EQ(dead->ResponseCode(), -1);

  // Accepted, then shut without a byte of answer: neither socket error nor status.
  ASSERT_TRUE(service.Fault("path=/telnet method=POST action=refuse times=1"));
  EXPECT_FALSE(Telnet(*portal));
  EXPECT_EQ(portal->LastError(), kErrOtherFailure);
  EXPECT_TRUE(Telnet(*portal));  // the rule was for one request only
}

TEST_F(Transport, AnswerThatStopsMovingIsAReadTimeout) {
  ProtocolService service;
  auto portal = PortalFor(service.TelnetUrl());
  // The service stalls for 6 s, well past the read limit of 1 s set here.
  portal->SetTimeouts(kConnectTimeoutMs, 1000);
  service.Fail("GET_MYINFO", "stall", 6000);
  EXPECT_FALSE(Telnet(*portal));
  EXPECT_EQ(portal->LastError(), kErrReadTimeout);
}

TEST_F(Transport, AnswerThatKeepsTricklingEndsAtTheDeadline) {
  ProtocolService service;
  auto portal = PortalFor(service.TelnetUrl());
  portal->SetTimeouts(1000, 1000);  // a deadline of 2 s; the product's is 3.5 s + 12 s
  // A byte every 300 ms: the read time-out never runs out, the answer would take 30 s.
  ASSERT_TRUE(service.Fault("path=/telnet method=POST action=dribble ms=300 bytes=100"));
  EXPECT_FALSE(Telnet(*portal));
  EXPECT_EQ(portal->LastError(), kErrReadTimeout);
  EXPECT_GT(portal->WorkCount(), 0);  // bytes were moving
  // Past the 1 s read time-out, ended by the 2 s deadline; our stamps are whole
  // milliseconds taken beside curl's own clock, so allow a few either side.
  EXPECT_GE(portal->TotalTime(), 1950);
  EXPECT_LT(portal->TotalTime(), 6000);
}

TEST_F(Transport, AnswerAboveTheCapIsRefusedWithoutBeingHeld) {
  ProtocolService service;
  auto portal = PortalFor(service.TelnetUrl());
  // The cap is inclusive: an answer of exactly kMaxAnswerBytes is taken, and one byte more is
  // refused.
  const struct Case {
    size_t bytes;
    bool taken;
  } cases[] = {{kMaxAnswerBytes, true}, {kMaxAnswerBytes + 1, false}};
  for (const Case& c : cases) {
    ASSERT_TRUE(service.Fault("path=/telnet method=POST action=flood times=1 bytes=" + std::to_string(c.bytes)));
    std::string body = "before";
    EXPECT_EQ(Telnet(*portal, &body), c.taken) << c.bytes;
    // A refused answer leaves an empty body, not the part that had arrived before the cap was
    // passed.
    EXPECT_EQ(body.size(), c.taken ? c.bytes : 0u) << c.bytes;
    EXPECT_EQ(portal->LastError(), c.taken ? 0 : kErrOtherFailure) << c.bytes;
  }

  // 100 MiB: refused with a log line, and memory never holds it.
  const std::filesystem::path log = dir / "debug.log";
  ::setenv("KORVELA_DEBUG_LOG", log.c_str(), 1);
  ASSERT_TRUE(service.Fault("path=/telnet method=POST action=flood times=1 bytes=104857600"));
  // Signed, because memory use may also fall and the differences below would then be negative.
  const int64_t before = static_cast<int64_t>(test::ResidentKiB());
  int64_t most = before;
  // The request runs on its own thread so that this one can sample memory meanwhile. The result is
  // true if the request succeeded or left any text behind, so false is the good outcome.
  auto task = std::async(std::launch::async, [&] {
    std::string ret;
    return portal->DoTelnet(kMyInfo, ret) || !ret.empty();
  });
  // Sampled every 20 ms, so the peak is approximate and a very short one could be missed.
  while (task.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
    most = std::max(most, static_cast<int64_t>(test::ResidentKiB()));
  EXPECT_FALSE(task.get());
  const int64_t after = static_cast<int64_t>(test::ResidentKiB());
  ::unsetenv("KORVELA_DEBUG_LOG");
  EXPECT_EQ(portal->LastError(), kErrOtherFailure);
  // The status line had arrived before the answer grew too large, so the code is 200 although the
  // request failed.
  EXPECT_EQ(portal->ResponseCode(), 200);
  RecordProperty("rss_before_kib", static_cast<int>(before));
  RecordProperty("rss_peak_growth_kib", static_cast<int>(most - before));
  RecordProperty("rss_after_growth_kib", static_cast<int>(after - before));
  // The limit of 24 MiB leaves room above the 8 MiB cap for buffers, yet is far below the 100 MiB
  // sent.
  if (test::kResidentSizeIsMeaningful) {
    EXPECT_LT(most - before, 24 * 1024) << "KiB";
    EXPECT_LT(after - before, 24 * 1024) << "KiB";
  }
  std::ifstream in(log);
  const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(logged.find("Error.HttpExchange: the answer of " + service.TelnetUrl() + " is larger than 8388608 bytes"),
            std::string::npos)
      << logged;
}

TEST_F(Transport, ConnectionThatIsNeverAcceptedIsAConnectTimeout) {
  // A listening socket whose accept queue is full drops further connection requests.
  const int server = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so bind chooses a free one and getsockname reads it back for the address
  // used below.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(server, 0), 0);
  ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, since connect would otherwise hang as soon as the queue is full. The sockets
    // stay open until the end to keep it full.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(fd);
  }
  auto portal = PortalFor("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/telnet");
  // Only the connect limit is shortened, so the test ends after about a second.
  portal->SetTimeouts(1000, kReadTimeoutMs);
  EXPECT_FALSE(Telnet(*portal));
  EXPECT_EQ(portal->LastError(), kErrConnectTimeout);
  for (int fd : fillers) ::close(fd);
  ::close(server);
}

TEST_F(Transport, RepeatCountTriesTheFirstEndpointBeforeTheNext) {
  ProtocolService first, second;
  first.Fail("*", "status", 0, 503);
  TPortals portals(LinkBookFor(first.TelnetUrl() + ";" + second.TelnetUrl(), "", 3), network, cookies);
  std::string body;
  EXPECT_EQ(OffMainThread([&] { return portals.ExcuteTelnet(kMyInfo, body); }), kTelnetOk);
  // With a repeat count of 3 the first endpoint gets three tries before the second gets its one,
  // and the call as a whole still succeeds.
  EXPECT_EQ(first.RequestsOf("GET_MYINFO").size(), 3u);
  EXPECT_EQ(second.RequestsOf("GET_MYINFO").size(), 1u);
  // The failing endpoint then moves behind the one that answered.
  EXPECT_EQ(portals.CurrentItem()->TelnetUrl(), second.TelnetUrl());
  EXPECT_EQ(portals.Items(0)->TelnetUrl(), second.TelnetUrl());
  EXPECT_EQ(portals.Items(1)->ErrorCount(), 3);
  EXPECT_EQ(portals.Items(1)->LastError(), 503);
}

TEST_F(Transport, SlowEndpointMovesBehindFasterOnesOnlyPastTheLimit) {
  ProtocolService slow, fast;
  TPortals portals(LinkBookFor(slow.TelnetUrl() + ";" + fast.TelnetUrl(), ""), network, cookies);
  portals.SetSlowRequestMs(2500);  // the product's limit is 5000 ms; scaled down to keep the test short
  std::string body;
  // An answer after 0.5 s is under the limit of 2.5 s, so the order stays; the 3 s answer further
  // down is over it.
  slow.Fail("GET_MYINFO", "slow", 500);
  ASSERT_EQ(OffMainThread([&] { return portals.ExcuteTelnet(kMyInfo, body); }), kTelnetOk);
  EXPECT_EQ(portals.Items(0)->TelnetUrl(), slow.TelnetUrl());
  slow.Fail("GET_MYINFO", "slow", 3000);
  ASSERT_EQ(OffMainThread([&] { return portals.ExcuteTelnet(kMyInfo, body); }), kTelnetOk);
  // The slow request was answered and counts as a success; the new order matters for later
  // requests.
  EXPECT_EQ(portals.Items(0)->TelnetUrl(), fast.TelnetUrl());
  EXPECT_EQ(portals.Items(1)->TelnetUrl(), slow.TelnetUrl());
}

TEST_F(Transport, DiagnosisGivesTheReason) {
  ProtocolService diagnosis;
  const std::string dead = DeadUrl();
  // The diagnosis answers 1 for a failing server, 2 for a failing route and 0 for neither, which
  // leaves the client. If the diagnosis can't be reached, its status is unknown and the client is
  // blamed as well.
  struct Case {
    int status;
    bool reachable;
    int32_t code;
  } cases[] = {{1, true, kTelnetServerFail},
               {2, true, kTelnetRouteFail},
               {0, true, kTelnetClientFail},
               {2, false, kTelnetClientFail}};
  for (const Case& c : cases) {
    diagnosis.Detect(c.status);
    // The service address is dead in each case, so every request fails and the diagnosis is
    // needed.
    TPortals portals(LinkBookFor(dead, c.reachable ? diagnosis.DetectUrl() : DeadUrl()), network, cookies);
    std::string body;
    EXPECT_EQ(OffMainThread([&] { return portals.ExcuteTelnet(kMyInfo, body); }), c.code) << c.status;
  }
  // No network at all: the diagnosis endpoint is not asked.
  const size_t asked = diagnosis.RequestsOf("DETECT").size();
  network->connected = false;
  TPortals portals(LinkBookFor(dead, diagnosis.DetectUrl()), network, cookies);
  std::string body;
  EXPECT_EQ(OffMainThread([&] { return portals.ExcuteTelnet(kMyInfo, body); }), kTelnetNoInternet);
  EXPECT_EQ(diagnosis.RequestsOf("DETECT").size(), asked);
}

TEST_F(Transport, MissingLibraryValuesMeanNoRequestAtAll) {
  ProtocolService service;
  network->connected = false;
  TPortals empty(LinkBookFor("", ""), network, cookies);
  std::string body;
  EXPECT_EQ(OffMainThread([&] { return empty.ExcuteTelnet(kMyInfo, body); }), kTelnetNoInternet);
  // With a repeat count of 0 no endpoint is tried. The service is running and would have recorded
  // a request.
  TPortals noRepeat(LinkBookFor(service.TelnetUrl(), "", 0), network, cookies);
  EXPECT_EQ(OffMainThread([&] { return noRepeat.ExcuteTelnet(kMyInfo, body); }), kTelnetNoInternet);
  EXPECT_TRUE(service.RequestsOf("GET_MYINFO").empty());
}

TEST_F(Transport, BackgroundCheckCompletesOnceOnTheMainThread) {
  ProtocolService service;
  const std::string dead = DeadUrl();
  TPortals portals(LinkBookFor(dead + ";" + service.TelnetUrl(), service.DetectUrl()), network, cookies);
  std::vector<int32_t> results;
  portals.OnCompletedCheck = [&](TPortalList&, int32_t code) {
    EXPECT_TRUE(IsMainThread());
    results.push_back(code);
  };
  portals.SyncCheckAll();
  // The completion is delivered through the main thread, so the test has to pump it while waiting.
  ASSERT_TRUE(PumpUntil([&] { return !results.empty(); }, 60000));
  // Pumping on for a moment would let a second completion show up; the comparison below expects
  // exactly one.
  PumpFor(300);
  EXPECT_EQ(results, std::vector<int32_t>{kTelnetOk});
  // Only the dead endpoint failed. One endpoint that answers is enough for the round to count as
  // good.
  EXPECT_EQ(portals.ErrorCount(), 1);
  // Sorting puts the endpoint that answered ahead of the dead one, although it was listed second.
  portals.SortBySpeed();
  EXPECT_EQ(portals.Items(0)->TelnetUrl(), service.TelnetUrl());

  // Every endpoint failing: the diagnosis decides.
  service.Fail("CHECK", "status", 0, 503);
  service.Detect(1);
  results.clear();
  portals.SyncCheckAll();
  ASSERT_TRUE(PumpUntil([&] { return !results.empty(); }, 60000));
  EXPECT_EQ(results, std::vector<int32_t>{kTelnetServerFail});
  EXPECT_EQ(portals.Items(0)->LastError(), 503);
}

TEST_F(Transport, CheckAskedForWhileARoundRunsDoesNotStartAnother) {
  // The first endpoint answers its checks after 3 s; the timer of the connection
  // asks for a check every second meanwhile.
  ProtocolService slow, healthy;
  slow.Fail("CHECK", "slow", 3000);
  TPortals portals(LinkBookFor(slow.TelnetUrl() + ";" + healthy.TelnetUrl(), slow.DetectUrl()), network, cookies);
  std::vector<int32_t> results;
  portals.OnCompletedCheck = [&](TPortalList&, int32_t code) { results.push_back(code); };
  // Measured after the services and the list are set up, so that only threads started by the
  // checks add to it.
  const size_t threadsBefore = test::ThreadCount();
  size_t mostThreads = threadsBefore;
  // Five requests at 250 ms intervals take 1.25 s, so all of them fall within the 3 s of the first
  // round.
  for (int tick = 0; tick < 5; ++tick) {
    portals.SyncCheckAll();
    PumpFor(250);
    mostThreads = std::max(mostThreads, test::ThreadCount());
  }
  ASSERT_TRUE(PumpUntil([&] { return !results.empty(); }, kConnectTimeoutMs + kReadTimeoutMs));
  PumpFor(300);
  EXPECT_EQ(results, std::vector<int32_t>{kTelnetOk});
  // Five calls led to a single check of each endpoint, so the later calls were dropped rather than
  // queued.
  EXPECT_EQ(slow.RequestsOf("CHECK").size(), 1u);
  EXPECT_EQ(healthy.RequestsOf("CHECK").size(), 1u);
  EXPECT_LE(mostThreads, threadsBefore + 2);  // one check thread per endpoint

  // Once the round has completed, the next one starts.
  portals.SyncCheckAll();
  ASSERT_TRUE(PumpUntil([&] { return results.size() == 2; }, kConnectTimeoutMs + kReadTimeoutMs));
  EXPECT_EQ(slow.RequestsOf("CHECK").size(), 2u);
}

TEST_F(Transport, ARequestOnTheMainThreadIsRefused) {
  // In this style the death test runs the test program anew instead of just forking it, which
  // matters because earlier tests may have left threads behind.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  auto portal = PortalFor(DeadUrl());
  std::string body;
  // The process must end, and its error output must contain "main thread".
  EXPECT_DEATH(portal->DoTelnet(kMyInfo, body), "main thread");
}

}  // namespace
}  // namespace korvela
