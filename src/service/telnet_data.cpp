/*
 * Keeps the client's link to the service going with one timer and the results that TPortals hands
 * back. While isOk_ is false a tick checks the endpoints; once it is true a tick reports the
 * user's status instead. The first good check also fetches the configuration, which supplies the
 * key, the addresses, the report interval and the divisors that status reports depend on. Result
 * handlers store what came in, raise the matching event and pass their code to SetTelnetResult,
 * which decides what the next tick does and when. Notifications need a logged-in user and are
 * dropped without one.
 */
#include "service/telnet_data.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/cookie_store.h"
#include "platform/debug_log.h"
#include "platform/tick_count.h"
#include "state/main_data.h"
#include "state/run_infos.h"

namespace korvela {
namespace {

// Holds from construction until the first result sets another interval; Start does not wait for
// it, as it runs a tick at once.
constexpr uint32_t kFirstCheckInterval = 1000;
constexpr uint32_t kFailedInterval = 5000;
// Used when the service answers but no configured interval is known yet, that is between the first
// good check and the applied configuration.
constexpr uint32_t kUnconfiguredInterval = 10000;
constexpr uint32_t kActionRepeatMs = 10000;
// Input pauses up to this long still count as activity in the status report.
constexpr uint32_t kIdleFreeMs = 60000;

constexpr const char* kHintChecking = "正在检查网络......";
constexpr const char* kHintPreparing = "正在获取程序配置......";

// Whole seconds of `ms`, halves to the even number.
int32_t RoundSeconds(double ms) { return static_cast<int32_t>(std::nearbyint(ms / 1000.0)); }

// Runs one step and logs a std::exception instead of letting it out, so a failing listener or
// store does not keep the handler from its later steps, above all SetTelnetResult. Calling an
// empty std::function throws such an exception too and is logged the same way. Exceptions of other
// types still pass through.
void Swallow(const char* where, const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    DebugLog(std::string("Error.TTelnetDataDM.") + where + ": " + e.what());
  }
}

// Not owning: the constructor sets it and the destructor clears it.
TTelnetDataDM* theTelnetData = nullptr;

}  // namespace

TTelnetDataDM* TelnetDataDM() { return theTelnetData; }

// Fills the missing parts with the program's own and connects the handlers, but leaves the timer
// alone; nothing is checked until Start is called. The newest instance becomes the one
// TelnetDataDM() returns.
TTelnetDataDM::TTelnetDataDM(TTelnetParts parts)
    : ticks_(parts.ticks ? std::move(parts.ticks) : std::function<uint32_t()>(TickCount)),
      inputIdle_(std::move(parts.inputIdle)) {
  if (!parts.linkBook) parts.linkBook = ProgramLinkBook();
  if (!parts.network) parts.network = SystemNetworkState();
  TCookieStore& cookies = parts.cookies != nullptr ? *parts.cookies : UserCookieStore();
  portals_ = std::make_unique<TPortals>(parts.linkBook, parts.network, cookies);
  tmrMain_.SetInterval(kFirstCheckInterval);
  tmrMain_.OnTimer = [this] { OnTimer(); };

  // These handlers capture this, so portals_ must not outlive the object.
  portals_->OnCompletedCheck = [this](TPortalList&, int32_t code) { DoCompletedCheck(code); };
  portals_->OnFinishedGetAppConfig = [this](int32_t c, const TAppConfigResult& r) { FinishedGetAppConfig(c, r); };
  portals_->OnFinishedNotifyStatus = [this](int32_t c, const TNotifyMyStatusResult& r) { FinishedNotifyStatus(c, r); };
  portals_->OnFinishedDoLogin = [this](int32_t c, const TLoginResult& r) { FinishedDoLogin(c, r); };
  portals_->OnFinishedGetMyInfo = [this](int32_t c, const TKxUser& u) { FinishedGetMyInfo(c, u); };
  portals_->OnFinishedGetSongAddr = [this](int32_t c, const TSongAddrResult& r) { FinishedGetSongAddr(c, r); };
  theTelnetData = this;
}

TTelnetDataDM::~TTelnetDataDM() {
  // A later instance may have taken the pointer over, and it must stay reachable.
  if (theTelnetData == this) theTelnetData = nullptr;
  *alive_ = false;
  tmrMain_.SetEnabled(false);
  // Freed by hand while the other members still exist. Left to the automatic order, portals_ would
  // go after the members declared below it, such as appUrls_ and ticks_, which its handlers may
  // use.
  portals_.reset();
}

// kTelnetDiagnosisFail has no case here and shares the default text, though SetTelnetResult gives
// it a state of its own.
std::string TTelnetDataDM::HintText(int32_t code) {
  switch (code) {
    case kTelnetOk: return "通讯正常.";
    case kTelnetNoInternet: return "未具备联网条件!";
    case kTelnetClientFail: return "客户端故障，请检查防火墙!";
    case kTelnetRouteFail: return "线路故障，请检查代理!";
    case kTelnetServerFail: return "服务器正在维护!";
    default: return "未知错误!";
  }
}

void TTelnetDataDM::Hint(const std::string& text) {
  if (OnTelnetHint) OnTelnetHint(text);
}

// Returns 0 both when the main data does not exist and when it holds no user; callers treat 0 as
// nobody logged in.
int32_t TTelnetDataDM::LoggedInUserId() const {
  const TMainDataDM* data = MainDataDM();
  return data == nullptr ? 0 : data->MyInfo().UserId;
}

void TTelnetDataDM::Start() {
  tmrMain_.SetEnabled(true);
  OnTimer();
}

// Stops the ticks alone. The handlers stay connected, so the result of a request already under way
// is still processed.
void TTelnetDataDM::Stop() { tmrMain_.SetEnabled(false); }

void TTelnetDataDM::OnTimer() {
  if (isOk_) ReportMyStatus();
  else StartCheckNetwork();
}

void TTelnetDataDM::StartCheckNetwork() {
  if (isOk_) return;
  Hint(kHintChecking);
  portals_->SyncCheckAll();
}

// The result is taken in first because the last line tests the new isOk_. A failed sort is logged
// and does not hold back the configuration. Once prepare_ has left psNone, a link that recovers
// does not fetch the configuration again.
void TTelnetDataDM::DoCompletedCheck(int32_t code) {
  SetTelnetResult(code);
  Swallow("SortBySpeed", [this] { portals_->SortBySpeed(); });
  if (isOk_ && prepare_ == TPrepareState::psNone) StartGetAppConfig();
}

// Application addresses come first, then two per endpoint: 3 application addresses and 2 endpoints
// give 3 + 2 * 2 = 7 entries. Duplicates are kept, and before the configuration arrives the list
// holds the endpoints' addresses alone.
std::vector<std::string> TTelnetDataDM::ServiceAddresses() const {
  std::vector<std::string> addresses;
  for (const TAppUrl& url : appUrls_) addresses.push_back(url.UrlValue);
  for (const auto& portal : portals_->Snapshot()) {
    addresses.push_back(portal->TelnetUrl());
    addresses.push_back(portal->CheckUrl());
  }
  return addresses;
}

void TTelnetDataDM::StartGetAppConfig() {
  if (prepare_ != TPrepareState::psNone) return;
  Hint(kHintPreparing);
  // Set before the request starts, so that another good check in the meantime does not start a
  // second fetch.
  prepare_ = TPrepareState::psPreparing;
  TAppConfigRequest request;
  request.ExeInfo.FileName = TMainDataDM::ExeName();
  request.ExeInfo.FileVersion = TMainDataDM::FileVersion();
  request.ExeInfo.TelnetVersion = portals_->Version();
  request.ExeInfo.AppVersion = TMainDataDM::AppVersion();
  portals_->GetAppConfigInThread(request);
}

void TTelnetDataDM::FinishedGetAppConfig(int32_t code, const TAppConfigResult& result) {
  if (code == kTelnetOk) {
    prepare_ = TPrepareState::psPrepared;
    portals_->SetDesKey(result.AppKey);
    // Stored before AppUrlsChanged is raised, so a listener that calls AppUrls() reads the new
    // list.
    appUrls_ = result.AppUrls;
    Swallow("AppUrlsChanged", [&] {
      if (AppUrlsChanged) AppUrlsChanged();
    });
    appFrequency_ = result.AppFrequency;
    // Zero (or a nonsensical negative) takes the default.
    auto orDefault = [](int32_t& v, int32_t d) {
      if (v <= 0) v = d;
    };
    // The three Detect values are used as divisors in ReportMyStatus and must not be 0; Interval
    // is in milliseconds.
    orDefault(appFrequency_.Interval, 20000);
    orDefault(appFrequency_.OfflineDetect, 1);
    orDefault(appFrequency_.SpeedDetect, 2);
    orDefault(appFrequency_.MailDetect, 10);
    orDefault(appFrequency_.RepeatHit, 30000);
    // The number of reports after which the pattern of requests repeats. With the defaults 1, 2
    // and 10 it is 10.
    const int64_t lcm = std::lcm(std::lcm(static_cast<int64_t>(appFrequency_.OfflineDetect), appFrequency_.SpeedDetect),
                                 static_cast<int64_t>(appFrequency_.MailDetect));
    frequncyLcm_ = static_cast<int32_t>(std::min<int64_t>(lcm, INT32_MAX));
    // New divisors start a new round, so the next report counts as number 1.
    noifyCount_ = 0;
    Swallow("InstallInfo", [&] {
      if (TMainDataDM* data = MainDataDM()) data->SetInstallInfo(result.UpgradeInfo.Install);
    });
    Swallow("ReceivedUpdateCommand", [&] {
      if (ReceivedUpdateCommand) ReceivedUpdateCommand(result.UpgradeInfo.Update);
    });
    // Fills the tester that a successful login starts later. Without main data or a tester the
    // server list is skipped.
    Swallow("CacheServers", [&] {
      TMainDataDM* data = MainDataDM();
      ISpeedTester* tester = data == nullptr ? nullptr : data->MyTester();
      if (tester == nullptr) return;
      for (const TCacheServer& s : result.CacheServers) tester->AddServer(s.ServerID, s.SpeedTest);
    });
    if (SuccessedPrepare) SuccessedPrepare();
  } else {
    // Back to psNone so that the fetch can be repeated: the failed code set below makes the next
    // tick check the endpoints, and a good check starts the configuration again.
    prepare_ = TPrepareState::psNone;
  }
  // Comes after appFrequency_ is filled, so the timer takes the interval just received.
  SetTelnetResult(code);
}

void TTelnetDataDM::ReportMyStatus() {
  TMainDataDM* data = MainDataDM();
  // The service can answer before anyone has logged in; such ticks send nothing and do not advance
  // the count.
  if (data == nullptr || data->MyInfo().UserId == 0) return;
  // Before the configuration is applied the divisors and the interval are unknown.
  if (prepare_ != TPrepareState::psPrepared) return;
  // Runs from 1 to frequncyLcm_ and then starts over at 1, so with 10 the report after number 10
  // is number 1 again.
  if (++noifyCount_ > frequncyLcm_) noifyCount_ = 1;
  TNotifyMyStatusInfo info;
  info.UserId = data->MyInfo().UserId;
  info.IsOnline = true;
  // Each divisor that fits the count adds its flag. With the defaults 1, 2 and 10, report 1 asks
  // for 1, report 2 for 1 + 2 = 3 and report 10 for 1 + 2 + 4 = 7.
  if (noifyCount_ % appFrequency_.OfflineDetect == 0) info.Request += 1;
  if (noifyCount_ % appFrequency_.SpeedDetect == 0) info.Request += 2;
  if (noifyCount_ % appFrequency_.MailDetect == 0) info.Request += 4;
  // Covers one timer interval, not the time since login: 20000 ms gives 20.
  info.OnlSecond = RoundSeconds(appFrequency_.Interval);
  info.VipSecond = data->MyInfo().Vip.VipId > 0 ? info.OnlSecond : 0;
  const uint32_t idle = inputIdle_ ? inputIdle_->IdleMs() : 0;
  // Idle time is capped at the interval, so a report does not claim more idle than online time.
  // With an interval of 20000, an idle time of 60000 gives 0 and one of 90000 gives 20.
  info.IdleSecond = idle <= kIdleFreeMs ? 0 : RoundSeconds(std::min<double>(idle, appFrequency_.Interval));
  if (player_ != nullptr) {
    info.PlaySecond = player_->PlaySeconds();
    info.CacheTraffic = player_->CacheTraffic();
  }
  portals_->NotifyMyStatusInThread(info);
}

void TTelnetDataDM::FinishedNotifyStatus(int32_t code, const TNotifyMyStatusResult& result) {
  if (code == kTelnetOk) {
    // The order to go offline is passed to the listener; this handler does not log out itself, and
    // it still stores the status that came along.
    if (result.DisableOnline && ReceivedOfflineCommand) Swallow("ReceivedOfflineCommand", ReceivedOfflineCommand);
    Swallow("StoreStatus", [&] {
      if (TMainDataDM* data = MainDataDM()) {
        data->SetMyVip(result.Vip);
        data->SetMyMail(result.NewMail);
      }
    });
  }
  SetTelnetResult(code);
}

void TTelnetDataDM::DoLogIn(const std::string& userName, const std::string& password) {
  if (userName.empty()) return;
  TLoginRequest request;
  request.UserName = userName;
  request.Password = password;
  // These details are extras: if gathering one of them throws, the later ones stay unset and the
  // login is sent all the same.
  Swallow("DoLogIn", [&] {
    request.ExeInfos = ExeInfosToJson();
    const TMainDataDM* data = MainDataDM();
    // Used when there is no main data or it has no screen, so that EnvInfosToJson still gets an
    // object to read.
    const FixedScreenInfo noScreens;
    const IScreenInfo* screen = data != nullptr && data->Screen() != nullptr ? data->Screen() : &noScreens;
    request.EnvInfos = EnvInfosToJson(*screen);
    if (player_ != nullptr) request.PlayerInfos = PlayerInfosToJson(player_->CacheDir());
  });
  request.ReferId = 0;
  portals_->DoLoginInThread(request);
}

void TTelnetDataDM::FinishedDoLogin(int32_t code, const TLoginResult& result) {
  // Both levels must agree: the request went through, and the service accepted the login. A
  // refused login stores nothing, yet the link still counts as working because code is kTelnetOk.
  if (code == kTelnetOk && result.Code > 0) {
    Swallow("StoreLogin", [&] {
      TMainDataDM* data = MainDataDM();
      if (data == nullptr) return;
      data->SetMyKey(result.UserKey);
      data->SetMyInfo(result.UserInfo);
      if (player_ != nullptr) player_->SetRatedCacheSpeed(result.PlayRights.RatedCacheSpeed);
      if (ISpeedTester* tester = data->MyTester()) {
        // The speed test may end after this object is gone. The callback therefore holds a weak
        // token and touches this only if the token still exists and is still true.
        std::weak_ptr<bool> alive = alive_;
        tester->StartTest([this, alive] {
          if (const auto token = alive.lock(); token && *token) DoFinishDownTest();
        });
      }
    });
  }
  // Raised for refused and failed logins as well, and without the request's code, so a listener
  // has to look at the result's own Code.
  Swallow("AfterLogIn", [&] {
    if (AfterLogIn) AfterLogIn(result);
  });
  Swallow("NotifyPlayer", [this] { NotifyAllPlayerProperties(); });
  SetTelnetResult(code);
}

void TTelnetDataDM::NotifyAllPlayerProperties() {
  if (player_ == nullptr) return;
  NotifyPlayer(player_->Properties(), true);
}

// Logging out is a status report with IsOnline false and the other fields at their defaults. The
// stored user is not cleared here. With inThread false the call is made directly and its reply is
// discarded.
void TTelnetDataDM::DoLogOut(bool inThread) {
  const int32_t userId = LoggedInUserId();
  if (userId == 0) return;
  TNotifyMyStatusInfo info;
  info.UserId = userId;
  info.IsOnline = false;
  if (inThread) {
    portals_->NotifyMyStatusInThread(info);
  } else {
    TNotifyMyStatusResult ignored;
    portals_->NotifyMyStatus(info, ignored);
  }
}

void TTelnetDataDM::StartGetMyInfo() {
  if (const int32_t userId = LoggedInUserId(); userId != 0) portals_->GetMyInfoInThread(userId);
}

void TTelnetDataDM::FinishedGetMyInfo(int32_t code, const TKxUser& user) {
  if (code == kTelnetOk) {
    Swallow("StoreMyInfo", [&] {
      if (TMainDataDM* data = MainDataDM()) {
        data->SetMyInfo(user);
        data->SetMyVip(user.Vip);
      }
    });
  }
  // Raised on failure too; the stored user changes only on success.
  Swallow("AfterGetMyInfo", [&] {
    if (AfterGetMyInfo) AfterGetMyInfo(user);
  });
  SetTelnetResult(code);
}

void TTelnetDataDM::StartGetSongAddr(const std::string& songNumber) {
  // Unlike the notifications this needs no login: the request goes out with UserId 0 when nobody
  // is logged in.
  portals_->GetSongAddrInThread(TSongAddrRequest{songNumber, LoggedInUserId()});
}

void TTelnetDataDM::FinishedGetSongAddr(int32_t code, const TSongAddrResult& result) {
  if (code == kTelnetOk) {
    Swallow("AfterGetSongAddr", [&] {
      if (AfterGetSongAddr) AfterGetSongAddr(result);
    });
  }
  SetTelnetResult(code);
  // After the connection's state took the result in, so the player can tell a
  // service gone away from a song it would not give.
  if (code != kTelnetOk) {
    Swallow("GetSongAddrFailed", [&] {
      if (OnGetSongAddrFailed) OnGetSongAddrFailed(code, result.SongNumber);
    });
  }
}

// Being a map, the list goes out in ascending id order with each id once. An empty map still sends
// a report, with no properties in it.
void TTelnetDataDM::NotifyPlayer(const std::map<int32_t, std::string>& propertyList, bool inThread) {
  const int32_t userId = LoggedInUserId();
  if (userId == 0) return;
  TNotifyMyPlayerInfo info;
  info.UserId = userId;
  for (const auto& [id, value] : propertyList) info.Properties.push_back({id, value});
  Swallow("NotifyPlayer", [&] {
    if (inThread) portals_->NotifyMyPlayerInThread(info);
    else portals_->NotifyMyPlayer(info);
  });
}

void TTelnetDataDM::NotifyPlayer(int32_t propertyId, const std::string& propertyValue) {
  NotifyPlayer(std::map<int32_t, std::string>{{propertyId, propertyValue}}, true);
}

void TTelnetDataDM::NotifyPlayOrder(int32_t action, const std::string& songNumbers) {
  const int32_t userId = LoggedInUserId();
  if (action == 0 || userId == 0) return;
  // The braces fill the record by position, so a change to its field order must be followed here
  // and in the other notifications.
  Swallow("NotifyPlayOrder", [&] { portals_->NotifyMyOrderInThread({userId, action, songNumbers}); });
}

void TTelnetDataDM::NotifyPlayFile(int32_t action, const std::string& songNumber, int32_t playSecond) {
  const int32_t userId = LoggedInUserId();
  if (action == 0 || songNumber.empty() || userId == 0) return;
  Swallow("NotifyPlayFile", [&] { portals_->NotifyMyPlayFileInThread({userId, action, songNumber, playSecond}); });
}

void TTelnetDataDM::NotifyAction(int32_t action, const std::string& objectId, const std::string& actResult,
                                 bool inThread) {
  const uint32_t now = ticks_();
  // Compares the action alone, not the object. If action 3 was recorded at tick 1000, another
  // action 3 at 6000 is dropped even for a different objectId, while one at 11000 passes because
  // 10000 is not below the limit. A dropped repeat does not extend the wait.
  if (action == lastAction_.ActionId && TicksBetween(lastAction_.TickCount, now) < kActionRepeatMs) return;
  const int32_t userId = LoggedInUserId();
  if (action > 0 && !objectId.empty() && userId != 0) {
    Swallow("NotifyAction", [&] {
      const TNotifyMyActionInfo info{userId, action, objectId, actResult};
      if (inThread) portals_->NotifyMyActionInThread(info);
      else portals_->NotifyMyAction(info);
    });
  }
  lastAction_ = {action, now};
}

void TTelnetDataDM::NotifyError(const std::string& songNumber, const std::string& source, const std::string& errCode,
                                const std::string& errDescription, bool inThread) {
  const int32_t userId = LoggedInUserId();
  if (songNumber.empty() || userId == 0) return;
  Swallow("NotifyError", [&] {
    const TNotifyMyErrorInfo info{userId, songNumber, source, errCode, errDescription};
    if (inThread) portals_->NotifyMyErrorInThread(info);
    else portals_->NotifyMyError(info);
  });
}

// Runs when the test started by a login ends. It asks the main data for the tester again, as
// either may be gone by then, and turns each site result into one ServerTesters entry.
void TTelnetDataDM::DoFinishDownTest() {
  TMainDataDM* data = MainDataDM();
  ISpeedTester* tester = data == nullptr ? nullptr : data->MyTester();
  if (tester == nullptr) return;
  TNotifyMyTestInfo info;
  for (const TSpeedSiteResult& site : tester->SiteResults())
    info.ServerTesters.push_back({site.Name, site.DownUrl, site.UsedTime, site.WorkSize});
  info.Summary = tester->Summary();
  info.RepeatTimes = tester->RepeatTimes();
  SendTestReport(info);
}

void TTelnetDataDM::SendTestReport(const TNotifyMyTestInfo& report) {
  const int32_t userId = LoggedInUserId();
  if (userId == 0) return;
  // Works on a copy because the user id is filled in here; DoFinishDownTest leaves it unset.
  TNotifyMyTestInfo info = report;
  info.UserId = userId;
  Swallow("SendTestReport", [&] { portals_->NotifyMyTestInThread(info); });
}

// The one place that changes isOk_, and with it what the next tick does. A failure brings the next
// check after 5000 ms; a success waits 10000 ms before the configuration is known and the
// configured interval afterwards, 20000 ms by default.
void TTelnetDataDM::SetTelnetResult(int32_t code) {
  isOk_ = code == kTelnetOk;
  uint32_t interval = kFailedInterval;
  if (isOk_)
    interval = appFrequency_.Interval > 0 ? static_cast<uint32_t>(appFrequency_.Interval) : kUnconfiguredInterval;
  tmrMain_.SetInterval(interval);
  Hint(HintText(code));
  switch (code) {
    case kTelnetOk: telnetResult_ = TTelnetResult::trOk; break;
    case kTelnetNoInternet: telnetResult_ = TTelnetResult::trNoInternet; break;
    case kTelnetClientFail: telnetResult_ = TTelnetResult::trClientFail; break;
    case kTelnetRouteFail: telnetResult_ = TTelnetResult::trRoutFail; break;
    case kTelnetServerFail: telnetResult_ = TTelnetResult::trServerFail; break;
    case kTelnetDiagnosisFail: telnetResult_ = TTelnetResult::trUnknownFail; break;
    default: telnetResult_ = TTelnetResult::trUnKnown; break;
  }
}

}  // namespace korvela
