/*
 * Turns each service command into a request with failover and its answer into a result record. The
 * synchronous methods hand a command word and JSON parameters to Command, which sends them through
 * the base list's ExcuteTelnet and parses the body when the code is positive. The thread forms run
 * the same methods on a worker through InThread, and the reading ones then raise their event on
 * the main thread. Workers and queued events both use this object, so destruction bars the events
 * first and then waits for the workers.
 */
#include "service/portals.h"

#include "platform/debug_log.h"
#include "platform/main_thread.h"

namespace korvela {

TPortals::TPortals(std::shared_ptr<ILinkBook> linkBook, std::shared_ptr<INetworkState> network, TCookieStore& cookies)
    : TPortalList(std::move(linkBook), std::move(network), cookies) {
  LoadPortals();
  // LinkBook() is needed here because the linkBook parameter was moved into the base and is now
  // empty. version_ is written only in this constructor, so workers read it without a lock.
  version_ = LinkBook().GetProtocolVersion();
}

// Clearing the token first turns finished callbacks that are queued, or still get posted during
// the wait, into no-ops. The token is a plain bool read on the main thread, so destruction belongs
// there too.
TPortals::~TPortals() {
  *alive_ = false;
  // Before the members the workers' commands use go away.
  FinishWorkers();
}

template <class TResult>
int32_t TPortals::Command(std::string_view cmd, const std::string& params, TResult* result) {
  const TRequestFields fields = MakeRequestFields(version_, cmd, params);
  std::string body;
  const int32_t code = ExcuteTelnet(fields, body);
  // The code speaks for the request, not for the content: a code of 1 with a body that is not a
  // JSON object still returns 1 and leaves a zero record.
  if (result != nullptr && code > 0) FromJson(body, *result);
  return code;
}

int32_t TPortals::GetAppConfig(const TAppConfigRequest& request, TAppConfigResult& result) {
  // Command leaves the result alone on failure, so without this reset a -500 would hand back
  // values from an earlier call.
  result = {};
  return Command("GET_APPCONFIG", ToJson(request), &result);
}

int32_t TPortals::GetMyInfo(int32_t userId, TKxUser& result) {
  result = {};
  return Command("GET_MYINFO", ToJson(TMyInfoRequest{userId}), &result);
}

int32_t TPortals::GetSongAddr(const TSongAddrRequest& request, TSongAddrResult& result) {
  result = {};
  // Asked for song 12, a -600 returns -600 with SongNumber 12 and the rest zero, while an answer
  // naming 15 keeps 15.
  const int32_t code = Command("GET_SONGADDR", ToJson(request), &result);
  // The answer names the song it is for; a failure, or an answer that does not,
  // is for the song asked.
  if (result.SongNumber.empty()) result.SongNumber = request.SongNumber;
  return code;
}

// The return value only tells whether an endpoint answered. A refused log-in can return 1, with
// result.Code not above 0.
int32_t TPortals::DoLogin(const TLoginRequest& request, TLoginResult& result) {
  result = {};
  return Command("DO_LOGIN", ToJson(request), &result);
}

int32_t TPortals::NotifyMyStatus(const TNotifyMyStatusInfo& info, TNotifyMyStatusResult& result) {
  result = {};
  return Command("NOTIFY_MYSTATUS", ToJson(info), &result);
}

int32_t TPortals::NotifyMyPlayer(const TNotifyMyPlayerInfo& info) {
  // A null result gives nothing to deduce TResult from, so a type is named; no TKxVip is read.
  return Command<TKxVip>("NOTIFY_MYPLAYER", ToJson(info), nullptr);
}
int32_t TPortals::NotifyMyOrder(const TNotifyMyOrderInfo& info) {
  return Command<TKxVip>("NOTIFY_MYORDER", ToJson(info), nullptr);
}
int32_t TPortals::NotifyMyPlayFile(const TNotifyMyPlayFileInfo& info) {
  return Command<TKxVip>("NOTIFY_MYPLYFIL", ToJson(info), nullptr);
}
int32_t TPortals::NotifyMyAction(const TNotifyMyActionInfo& info) {
  return Command<TKxVip>("NOTIFY_MYACTION", ToJson(info), nullptr);
}
int32_t TPortals::NotifyMyError(const TNotifyMyErrorInfo& info) {
  return Command<TKxVip>("NOTIFY_MYERROR", ToJson(info), nullptr);
}
int32_t TPortals::NotifyMyTest(const TNotifyMyTestInfo& info) {
  return Command<TKxVip>("NOTIFY_MYTST", ToJson(info), nullptr);
}

void TPortals::InThread(std::function<void()> body, std::function<void()> finished) {
  std::weak_ptr<bool> alive = alive_;
  try {
    // When no thread can be made, neither body nor finished runs, and only the log tells.
    StartWorker([body = std::move(body), finished = std::move(finished), alive] {
      body();
      if (!finished) return;
      PostToMainThread([finished, alive] {
        const auto token = alive.lock();
        if (!token || !*token) return;
        // Keeps an exception of an event handler from leaving the posted call.
        try {
          finished();
        } catch (const std::exception& e) {
          DebugLog(std::string("Error.TPortals.DispatchFinished: ") + e.what());
        }
      });
    });
  } catch (const std::exception& e) {
    DebugLog(std::string("Error.TPortals.InThread: ") + e.what());
  }
}

// Each reading thread form: the request copied now, the result raised later with
// the code, through the event assigned when the answer arrives.
#define KORVELA_READING_THREAD(Method, RequestType, ResultType, Event)                  \
  void TPortals::Method##InThread(const RequestType& request) {                         \
    auto state = std::make_shared<std::pair<int32_t, ResultType>>(0, ResultType{});     \
    InThread([this, request, state] { state->first = Method(request, state->second); }, \
             [this, state] {                                                            \
               if (Event) Event(state->first, state->second);                           \
             });                                                                        \
  }

// The worker fills the shared state before the event is posted, so the two threads never use it at
// once.
KORVELA_READING_THREAD(GetAppConfig, TAppConfigRequest, TAppConfigResult, OnFinishedGetAppConfig)
KORVELA_READING_THREAD(GetSongAddr, TSongAddrRequest, TSongAddrResult, OnFinishedGetSongAddr)
KORVELA_READING_THREAD(DoLogin, TLoginRequest, TLoginResult, OnFinishedDoLogin)
KORVELA_READING_THREAD(NotifyMyStatus, TNotifyMyStatusInfo, TNotifyMyStatusResult, OnFinishedNotifyStatus)
#undef KORVELA_READING_THREAD

void TPortals::GetMyInfoInThread(int32_t userId) {
  auto state = std::make_shared<std::pair<int32_t, TKxUser>>(0, TKxUser{});
  InThread([this, userId, state] { state->first = GetMyInfo(userId, state->second); },
           [this, state] {
             if (OnFinishedGetMyInfo) OnFinishedGetMyInfo(state->first, state->second);
           });
}

#define KORVELA_NOTIFY_THREAD(Method, InfoType)           \
  void TPortals::Method##InThread(const InfoType& info) { \
    InThread([this, info] { Method(info); }, nullptr);    \
  }

// These drop the code and raise no event.
KORVELA_NOTIFY_THREAD(NotifyMyPlayer, TNotifyMyPlayerInfo)
KORVELA_NOTIFY_THREAD(NotifyMyOrder, TNotifyMyOrderInfo)
KORVELA_NOTIFY_THREAD(NotifyMyPlayFile, TNotifyMyPlayFileInfo)
KORVELA_NOTIFY_THREAD(NotifyMyAction, TNotifyMyActionInfo)
KORVELA_NOTIFY_THREAD(NotifyMyError, TNotifyMyErrorInfo)
KORVELA_NOTIFY_THREAD(NotifyMyTest, TNotifyMyTestInfo)
#undef KORVELA_NOTIFY_THREAD

}  // namespace korvela
