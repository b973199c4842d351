#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/input_idle.h"
#include "platform/main_timer.h"
#include "service/portals.h"
#include "service/protocol_records.h"
#include "state/module_parts.h"

namespace korvela {

class TCookieStore;

enum class TPrepareState { psNone, psPreparing, psPrepared };
enum class TTelnetResult { trUnKnown, trOk, trNoInternet, trClientFail, trRoutFail, trServerFail, trUnknownFail };

struct TActionRecord {
  int32_t ActionId = 0;
  uint32_t TickCount = 0;
};

// What the connection is built from; empty members take the program's own.
struct TTelnetParts {
  std::shared_ptr<ILinkBook> linkBook;     // default: liblinkbook.so of the program folder
  std::shared_ptr<INetworkState> network;  // default: the system's network monitor
  TCookieStore* cookies = nullptr;         // default: the user's cookie store
  std::function<uint32_t()> ticks;         // default: TickCount
  std::shared_ptr<IInputIdle> inputIdle;   // the session's idle time; default: none known (0)
};

// The service connection of the running program: checks the endpoints until the
// service answers, fetches the configuration, reports the user's status on a
// timer, logs in and out, forwards the notifications of the player and the page,
// and turns every result into a state, a timer interval and a text for the page.
// Main thread only; the requests themselves run on worker threads. The program's
// one connection is reachable through TelnetDataDM().
class TTelnetDataDM {
 public:
  using TTelnetHintEvent = std::function<void(const std::string& hintText)>;
  using TTelnetAfterPrepareEvent = std::function<void()>;
  using TTelnetAfterLoginEvent = std::function<void(const TLoginResult&)>;
  using TTelnetAfterGetMyInfoEvent = std::function<void(const TKxUser&)>;
  using TTelnetAfterGetSongAddrEvent = std::function<void(const TSongAddrResult&)>;
  using TReceiveUpdateCommandEvent = std::function<void(const TUpdateResult&)>;
  using TReceiveOfflineCommandEvent = std::function<void()>;

  explicit TTelnetDataDM(TTelnetParts parts = {});
  ~TTelnetDataDM();
  TTelnetDataDM(const TTelnetDataDM&) = delete;
  TTelnetDataDM& operator=(const TTelnetDataDM&) = delete;

  void Start();
  void Stop();
  void DoLogIn(const std::string& userName, const std::string& password);
  void DoLogOut(bool inThread);
  void StartGetMyInfo();
  void StartGetSongAddr(const std::string& songNumber);
  void NotifyPlayer(const std::map<int32_t, std::string>& propertyList, bool inThread);
  void NotifyPlayer(const std::map<int32_t, std::string>& propertyList) { NotifyPlayer(propertyList, true); }
  void NotifyPlayer(int32_t propertyId, const std::string& propertyValue);
  void NotifyPlayOrder(int32_t action, const std::string& songNumbers);
  void NotifyPlayFile(int32_t action, const std::string& songNumber, int32_t playSecond);
  void NotifyAction(int32_t action, const std::string& objectId, const std::string& actResult, bool inThread);
  void NotifyError(const std::string& songNumber, const std::string& source, const std::string& errCode,
                   const std::string& errDescription, bool inThread);

  // The player, once it exists (not owned).
  void SetPlayer(INetPlayer* player) { player_ = player; }

  TPortals& Portals() { return *portals_; }
  const TAppUrls& AppUrls() const { return appUrls_; }
  // Where the service's own pages come from: its application addresses and every
  // endpoint's request and check address.
  std::vector<std::string> ServiceAddresses() const;
  TPrepareState Prepare() const { return prepare_; }
  TTelnetResult TelnetResult() const { return telnetResult_; }
  bool IsOk() const { return isOk_; }
  const TAppFrequency& AppFrequency() const { return appFrequency_; }
  int32_t FrequncyLCM() const { return frequncyLcm_; }
  int32_t NoifyCount() const { return noifyCount_; }
  uint32_t TimerInterval() const { return tmrMain_.Interval(); }
  bool TimerEnabled() const { return tmrMain_.Enabled(); }

  // One tick of the timer: a status report while the service answers, else a check.
  void OnTimer();

  TTelnetHintEvent OnTelnetHint;
  TTelnetAfterPrepareEvent SuccessedPrepare;
  TTelnetAfterLoginEvent AfterLogIn;
  TTelnetAfterGetMyInfoEvent AfterGetMyInfo;
  TTelnetAfterGetSongAddrEvent AfterGetSongAddr;
  // A song's address could not be had: the list result code and the song asked for.
  std::function<void(int32_t code, const std::string& songNumber)> OnGetSongAddrFailed;
  TReceiveUpdateCommandEvent ReceivedUpdateCommand;
  TReceiveOfflineCommandEvent ReceivedOfflineCommand;
  std::function<void()> AppUrlsChanged;  // the configuration brought (possibly) new application addresses

  // The hint text of a result code.
  static std::string HintText(int32_t code);

 private:
  void StartCheckNetwork();
  void DoCompletedCheck(int32_t code);
  void StartGetAppConfig();
  void ReportMyStatus();
  void SetTelnetResult(int32_t code);
  void Hint(const std::string& text);
  void SendTestReport(const TNotifyMyTestInfo& info);
  void DoFinishDownTest();

  void FinishedGetAppConfig(int32_t code, const TAppConfigResult& result);
  void FinishedNotifyStatus(int32_t code, const TNotifyMyStatusResult& result);
  void FinishedDoLogin(int32_t code, const TLoginResult& result);
  void FinishedGetMyInfo(int32_t code, const TKxUser& user);
  void FinishedGetSongAddr(int32_t code, const TSongAddrResult& result);

  int32_t LoggedInUserId() const;
  void NotifyAllPlayerProperties();

  TMainTimer tmrMain_;
  bool isOk_ = false;
  TPrepareState prepare_ = TPrepareState::psNone;
  int32_t noifyCount_ = 0;
  int32_t frequncyLcm_ = 0;
  TAppFrequency appFrequency_;
  TActionRecord lastAction_;
  std::unique_ptr<TPortals> portals_;
  TAppUrls appUrls_;
  TTelnetResult telnetResult_ = TTelnetResult::trUnKnown;

  std::function<uint32_t()> ticks_;
  std::shared_ptr<IInputIdle> inputIdle_;
  INetPlayer* player_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The program's service connection; null before it is made and after it is freed.
TTelnetDataDM* TelnetDataDM();

}  // namespace korvela
