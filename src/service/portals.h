#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "service/portal_list.h"
#include "service/protocol_records.h"

namespace korvela {

// The service client: the endpoint list with one method per service command, each
// also in a form that runs on its own thread. The thread forms copy the request at
// call time and raise the finished event (reading commands only) on the main
// thread, in the order the threads end.
class TPortals : public TPortalList {
 public:
  using TFinishedGetAppConfigEvent = std::function<void(int32_t telnetResult, const TAppConfigResult&)>;
  using TFinishedGetMyInfoEvent = std::function<void(int32_t telnetResult, const TKxUser&)>;
  using TFinishedGetSongAddrEvent = std::function<void(int32_t telnetResult, const TSongAddrResult&)>;
  using TFinishedDoLoginThrdEvent = std::function<void(int32_t telnetResult, const TLoginResult&)>;
  using TFinishedNotifyStatusThrdEvent = std::function<void(int32_t telnetResult, const TNotifyMyStatusResult&)>;

  // Loads the endpoints and the protocol version from `linkBook`.
  TPortals(std::shared_ptr<ILinkBook> linkBook, std::shared_ptr<INetworkState> network, TCookieStore& cookies);
  ~TPortals() override;

  const std::string& DesKey() const { return desKey_; }
  void SetDesKey(const std::string& key) { desKey_ = key; }
  const std::string& Version() const { return version_; }

  // Synchronous commands (on the calling thread, never the main one).
  int32_t GetAppConfig(const TAppConfigRequest& request, TAppConfigResult& result);
  int32_t GetMyInfo(int32_t userId, TKxUser& result);
  int32_t GetSongAddr(const TSongAddrRequest& request, TSongAddrResult& result);
  int32_t DoLogin(const TLoginRequest& request, TLoginResult& result);
  int32_t NotifyMyStatus(const TNotifyMyStatusInfo& info, TNotifyMyStatusResult& result);
  int32_t NotifyMyPlayer(const TNotifyMyPlayerInfo& info);
  int32_t NotifyMyOrder(const TNotifyMyOrderInfo& info);
  int32_t NotifyMyPlayFile(const TNotifyMyPlayFileInfo& info);
  int32_t NotifyMyAction(const TNotifyMyActionInfo& info);
  int32_t NotifyMyError(const TNotifyMyErrorInfo& info);
  int32_t NotifyMyTest(const TNotifyMyTestInfo& info);

  // Thread forms: return at once.
  void GetAppConfigInThread(const TAppConfigRequest& request);
  void GetMyInfoInThread(int32_t userId);
  void GetSongAddrInThread(const TSongAddrRequest& request);
  void DoLoginInThread(const TLoginRequest& request);
  void NotifyMyStatusInThread(const TNotifyMyStatusInfo& info);
  void NotifyMyPlayerInThread(const TNotifyMyPlayerInfo& info);
  void NotifyMyOrderInThread(const TNotifyMyOrderInfo& info);
  void NotifyMyPlayFileInThread(const TNotifyMyPlayFileInfo& info);
  void NotifyMyActionInThread(const TNotifyMyActionInfo& info);
  void NotifyMyErrorInThread(const TNotifyMyErrorInfo& info);
  void NotifyMyTestInThread(const TNotifyMyTestInfo& info);

  TFinishedGetAppConfigEvent OnFinishedGetAppConfig;
  TFinishedGetMyInfoEvent OnFinishedGetMyInfo;
  TFinishedGetSongAddrEvent OnFinishedGetSongAddr;
  TFinishedDoLoginThrdEvent OnFinishedDoLogin;
  TFinishedNotifyStatusThrdEvent OnFinishedNotifyStatus;

 private:
  template <class TResult>
  int32_t Command(std::string_view cmd, const std::string& params, TResult* result);
  // Runs `body` on its own thread; `finished` (may be empty) then runs on the main thread.
  void InThread(std::function<void()> body, std::function<void()> finished);

  std::string desKey_;
  std::string version_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvela
