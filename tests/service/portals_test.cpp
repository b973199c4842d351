/*
 * Drives TPortals against a live ProtocolService and checks what callers see: result codes, filled
 * or zeroed records, finished events and the exact request texts. The InThread calls return at
 * once and report through OnFinished handlers while the test pumps the main loop; the blocking
 * calls run through OffMainThread and return their code. Expectations on the wire side come from
 * the requests the service recorded. Each test declares its service before its portals, so the
 * service outlives the object that talks to it.
 */
#include "service/portals.h"

#include <gtest/gtest.h>

#include "platform/cookie_store.h"
#include "service/service_test_support.h"

namespace korvela {
namespace {

using test::DeadUrl;
using test::LinkBookFor;
using test::ProtocolService;

// Each test gets fresh members. The order matters: the cookie store's path is built from dir, so
// dir must be constructed first and destroyed last.
class Commands : public testing::Test {
 protected:
  test::TempDir dir;
  TCookieStore cookies{dir / "cookies"};
  std::shared_ptr<test::FakeNetwork> network = std::make_shared<test::FakeNetwork>();
};

TEST_F(Commands, UnreachableServiceStillRaisesTheFinishedEventOnceWithAZeroRecord) {
  ProtocolService diagnosis;
  // Only the command address is dead; the diagnosis address still answers, so the code checked
  // below is the one chosen after a reachable diagnosis.
  TPortals portals(LinkBookFor(DeadUrl(), diagnosis.DetectUrl()), network, cookies);
  int raised = 0;
  int32_t code = 0;
  TAppConfigResult got;
  // A non-zero starting value shows that the handler was handed a zero record, not that got was
  // simply never assigned.
  got.AppKey = "untouched";
  portals.OnFinishedGetAppConfig = [&](int32_t c, const TAppConfigResult& r) {
    // Handlers run on the main thread, inside the pump calls, so the captured locals need no
    // locking.
    EXPECT_TRUE(IsMainThread());
    ++raised;
    code = c;
    got = r;
  };
  portals.GetAppConfigInThread({});
  ASSERT_TRUE(PumpUntil([&] { return raised > 0; }, 60000));
  // Keeps the loop running after the first event so that a second one would be counted.
  PumpFor(200);
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(code, kTelnetRouteFail);
  EXPECT_EQ(got, TAppConfigResult{});
}

TEST_F(Commands, AnswersAreReadAndRequestsAreCopiedAtCallTime) {
  ProtocolService service;
  TPortals portals(LinkBookFor(service.TelnetUrl(), service.DetectUrl()), network, cookies);
  TLoginResult login;
  int32_t code = 0;
  portals.OnFinishedDoLogin = [&](int32_t c, const TLoginResult& r) {
    code = c;
    login = r;
  };
  TLoginRequest request{"张三", "123456", "{}", "{}", "{}", 0};
  portals.DoLoginInThread(request);
  // Changed while the worker may still be running; the recorded Params must show the old name, so
  // the request cannot be held by reference.
  request.UserName = "changed after the call";
  // Zero stands for "no event yet", so this wait depends on kTelnetOk being non-zero.
  ASSERT_TRUE(PumpUntil([&] { return code != 0; }, 60000));
  EXPECT_EQ(code, kTelnetOk);
  EXPECT_EQ(login.Code, 1);
  EXPECT_EQ(login.UserInfo.UserId, 13);
  EXPECT_EQ(login.UserInfo.Vip.VipName, "黄金会员");
  EXPECT_FALSE(login.UserKey.empty());
  const auto sent = service.RequestsOf("DO_LOGIN");
  ASSERT_EQ(sent.size(), 1u);
  const std::string params = sent[0]["Params"];
  EXPECT_EQ(params.rfind(R"({"UserName":"\u5F20\u4E09","Password":"123456",)", 0), 0u);
  // Without the cast, a signed char above 127 would be negative and pass the check.
  for (char c : params) EXPECT_LT(static_cast<unsigned char>(c), 128);
}

TEST_F(Commands, FinishedEventsComeInTheOrderTheThreadsEnd) {
  ProtocolService service;
  TPortals portals(LinkBookFor(service.TelnetUrl(), service.DetectUrl()), network, cookies);
  service.Fail("GET_SONGADDR", "slow", 1500, 0, 1);  // only the first request is slow
  std::vector<std::string> order;
  portals.OnFinishedGetSongAddr = [&](int32_t c, const TSongAddrResult& r) {
    EXPECT_EQ(c, kTelnetOk);
    order.push_back(r.SongNumber);
  };
  portals.GetSongAddrInThread({"slow", 0});
  // The one slow answer must go to the first request. Sending the second before this one has
  // reached the service could let "quick" take the delay.
  ASSERT_TRUE(PumpUntil([&] { return service.RequestsOf("GET_SONGADDR").size() == 1; }, 60000));
  portals.GetSongAddrInThread({"quick", 0});
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 2; }, 60000));
  EXPECT_EQ(order, (std::vector<std::string>{"quick", "slow"}));
}

TEST_F(Commands, NotificationsRaiseNothingAndHandlerErrorsAreSwallowed) {
  ProtocolService service;
  TPortals portals(LinkBookFor(service.TelnetUrl(), service.DetectUrl()), network, cookies);
  int raised = 0;
  portals.OnFinishedGetAppConfig = [&](int32_t, const TAppConfigResult&) { ++raised; };
  portals.OnFinishedGetMyInfo = [&](int32_t, const TKxUser&) {
    ++raised;
    // Thrown after the count goes up, so the test sees that the handler ran; an escaping exception
    // would leave the pump below and fail the test.
    throw std::runtime_error("handler failure");
  };
  portals.OnFinishedGetSongAddr = [&](int32_t, const TSongAddrResult&) { ++raised; };
  portals.OnFinishedDoLogin = [&](int32_t, const TLoginResult&) { ++raised; };
  portals.OnFinishedNotifyStatus = [&](int32_t, const TNotifyMyStatusResult&) { ++raised; };
  portals.NotifyMyOrderInThread({12, npoiAdd, "0001,0002"});
  portals.NotifyMyPlayerInThread({12, {{nppiVolume, "50"}}});
  portals.NotifyMyPlayFileInThread({12, npfiStart, "0001", 0});
  portals.NotifyMyActionInThread({12, 3, "obj", "ok"});
  portals.NotifyMyErrorInThread({12, "0001", "cache", "404", "gone"});
  portals.NotifyMyTestInThread({12, "a", 1, {}});
  ASSERT_TRUE(PumpUntil([&] { return service.Requests().size() == 6; }, 60000));
  // Having all six requests at the service does not mean the workers are done, so a late event
  // gets time to show up.
  PumpFor(300);
  EXPECT_EQ(raised, 0);
  EXPECT_EQ(service.RequestsOf("NOTIFY_MYORDER")[0]["Params"], R"({"UserId":12,"Action":1,"Orders":"0001,0002"})");
  EXPECT_EQ(service.RequestsOf("NOTIFY_MYPLAYER")[0]["Params"],
            R"({"UserId":12,"Properties":[{"PropertyId":2,"PropertyValue":"50"}]})");

  portals.GetMyInfoInThread(12);
  ASSERT_TRUE(PumpUntil([&] { return raised == 1; }, 60000));
  EXPECT_EQ(service.RequestsOf("GET_MYINFO")[0]["Params"], R"({"UserId":12})");
}

TEST_F(Commands, ServiceErrorOnEveryEndpointEndsInTheDiagnosisCode) {
  ProtocolService a, b;
  a.Fail("DO_LOGIN", "error");
  b.Fail("DO_LOGIN", "error");
  a.Detect(2);
  // The addresses are tried from one comma-separated list; both answer with an error, so no
  // attempt can succeed.
  TPortals portals(LinkBookFor(a.TelnetUrl() + "," + b.TelnetUrl(), a.DetectUrl()), network, cookies);
  TLoginResult result;
  result.Code = 99;
  // The blocking call runs on a worker while the main loop keeps pumping. The preset Code of 99
  // must be gone afterwards.
  const int32_t code = test::OffMainThread([&] { return portals.DoLogin({"alice", "secret", "", "", "", 0}, result); });
  EXPECT_EQ(code, kTelnetRouteFail);
  EXPECT_EQ(result, TLoginResult{});
  // The returned code comes from the diagnosis, while the item keeps the reason its own attempt
  // failed.
  EXPECT_EQ(portals.Items(0)->LastError(), kErrServiceError);
  EXPECT_EQ(b.RequestsOf("DO_LOGIN").size(), 1u);
}

// A song address answer that carries an error number of any form is a failed
// attempt: its empty address must not reach the player as a found song.
TEST_F(Commands, SongAddressAnswerWithAnErrorNumberIsAFailureNotAnEmptyAddress) {
  ProtocolService service;
  TPortals portals(LinkBookFor(service.TelnetUrl(), service.DetectUrl()), network, cookies);
  struct Case {
    const char* body;
    bool ok;
  };
  // The numbers go past simple integer reading: 1.0 has a fraction part, 4294967297 is 2^32 + 1
  // and would shrink to 1 in 32 bits, and the quoted one does not fit 32 bits either. The last row
  // has no Error member and must succeed.
  const Case cases[] = {
      {R"({"Error":1.0,"Reason":"no rights","FileUrl":""})", false},
      {R"({"Error":4294967297,"FileUrl":""})", false},
      {R"({"Error":"99999999999","FileUrl":""})", false},
      {R"({"SongNumber":"100001","FileUrl":"http://h/s/100001.mp4"})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    service.Answer("GET_SONGADDR", c.body);
    TSongAddrResult result;
    const int32_t code = test::OffMainThread([&] { return portals.GetSongAddr({"100001", 12}, result); });
    EXPECT_EQ(code == kTelnetOk, c.ok) << code;
    if (c.ok) {
      EXPECT_EQ(result.FileUrl, "http://h/s/100001.mp4");
    } else {
      EXPECT_EQ(portals.Items(0)->LastError(), kErrServiceError);
      EXPECT_EQ(result.FileUrl, "");
    }
  }
}

}  // namespace
}  // namespace korvela
