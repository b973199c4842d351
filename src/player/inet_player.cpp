#include "player/inet_player.h"

#include <exception>

#include "cache/down_pacing.h"
#include "cache/down_data.h"
#include "cache/down_task.h"
#include "platform/debug_log.h"
#include "platform/tick_count.h"
#include "player/start_errors.h"
#include "service/telnet_data.h"

namespace korvela {
namespace {

// The service knows the three original sequences; taking turns plays from the
// queue, and is told as the queue order.
std::string ReportedOrderMode(TPlaySequency sequency) {
  return std::to_string(static_cast<int>(sequency == TPlaySequency::pmRotation ? TPlaySequency::pmQueue : sequency));
}

}  // namespace

TInetPlayer::TInetPlayer(const std::string& dataFile, const std::string& settingFile, TTelnetDataDM& telnet,
                         TPlayerParts parts)
    : TKxPlayer(dataFile, settingFile, std::move(parts)),
      FTelnet(telnet),
      FADPlayer(std::make_unique<TADPlayer>()),
      prefetcher_({[this](const std::string& songNumber) { FTelnet.StartGetSongAddr(songNumber); },
                   [] { return DownDataDM(); }}) {
  FADPlayer->OnADStart = [this](const std::string& url, int32_t second, int32_t position, const std::string& size) {
    ADStarted(url, second, position, size);
  };
  FADPlayer->OnADEnd = [this] { ADEnded(); };
  FPrepareTimer.SetInterval(kPrepareCheckMs);
  FPrepareTimer.OnTimer = [this] { ContinueStart(); };
  FTelnet.AfterGetSongAddr = [this](const TSongAddrResult& result) { AfterGetSongAddr(result); };
  FTelnet.OnGetSongAddrFailed = [this](int32_t code, const std::string& songNumber) {
    GetSongAddrFailed(code, songNumber);
  };
}

TInetPlayer::~TInetPlayer() {
  // From here on nothing reaches the page or the service.
  Silence();
  FTelnet.AfterGetSongAddr = nullptr;
  FTelnet.OnGetSongAddrFailed = nullptr;
  FPrepareTimer.SetEnabled(false);
  OnADStart = nullptr;
  OnADEnd = nullptr;
  FADPlayer->OnADStart = nullptr;
  FADPlayer->OnADEnd = nullptr;
  FADPlayer.reset();
}

// ---- order start: the wait for the connection and the song's address -------------

void TInetPlayer::StopOrder(TKxPlayOrder& order) {
  ++FPlayCount;
  FHasCompletedAD = true;
  FADPlayer->Stop();
  EndWait();
  SettleEnd();
  FStartedOrderId = -1;
  TKxPlayer::StopOrder(order);
  // A stop the host never took is answered by no close: its song's end is due now.
  if (!FClosingSong.empty() && !IsClosing()) {
    ReportEnd(FClosingSong, RoundSeconds(Progress()));
    FClosingSong.clear();
  }
}

void TInetPlayer::StartOrder(TKxPlayOrder& order) {
  BeginStart();
  FHasCompletedAD = false;
  addrOrderId_ = -1;
  // The wait for a prepared connection does not hold this call (and with it the
  // queue's selection) for up to 5 s: a main-context timer checks every 100 ms
  // while the main loop goes on. Page calls and timer ticks therefore run before
  // the wait ends, as with a wait that pumps messages; a stop or another start
  // ends this wait (EndWait), and when it ends the order is looked up again by id
  // and must still be the selected one.
  FWaitOrderId = order.OrderId;
  FWaitStart = TickCount();
  if (!ContinueStart()) FPrepareTimer.SetEnabled(true);
}

void TInetPlayer::EndWait() {
  FPrepareTimer.SetEnabled(false);
  FWaitOrderId = -1;
}

bool TInetPlayer::ContinueStart() {
  TKxPlayOrder* order = PlayOrders().SelectedItem();
  if (order == nullptr || order->OrderId != FWaitOrderId) {
    EndWait();
    return true;
  }
  if (FTelnet.Prepare() == TPrepareState::psPrepared) {
    EndWait();
    // Nothing more happens until the address arrives; it must be for this order.
    addrOrderId_ = order->OrderId;
    addrSong_ = order->SongNumber();
    FTelnet.StartGetSongAddr(addrSong_);
    return true;
  }
  if (TicksSince(FWaitStart) >= kPrepareWaitMs) {
    EndWait();
    // No connection: the song plays from the cache, or from the address it has.
    StartBase(*order);
    return true;
  }
  return false;
}

TKxPlayOrder* TInetPlayer::OrderAskedFor(const std::string& songNumber) {
  TKxPlayOrder* order = PlayOrders().SelectedItem();
  if (order == nullptr || order->OrderId != addrOrderId_ || songNumber != addrSong_) return nullptr;
  return order;
}

void TInetPlayer::AfterGetSongAddr(const TSongAddrResult& result) {
  if (Silenced()) return;
  // Only the answer for the order that asked, while it is still selected: the
  // user may have moved on meanwhile, and another song's file must not play
  // under this order's title, history and reports.
  TKxPlayOrder* order = OrderAskedFor(result.SongNumber);
  if (order == nullptr) {
    // Else one of the coming songs, to fetch ahead.
    if (!prefetcher_.AddressCame(result.SongNumber, result.FileUrl)) {
      DebugLog("Error.MainPlayer: an address for song " + result.SongNumber + " came after its order had gone");
    }
    return;
  }
  addrOrderId_ = -1;
  EndWait();
  TKxSongFile& file = order->SongFile();
  if (FStartedOrderId == order->OrderId) {
    // Started already (an earlier answer): the download must stop before its
    // address changes, and the song starts again from the new one.
    SettleEnd();
    ReleaseOrder(*order);
    FSelectedCache = nullptr;
  }
  file.SetFileUrl(result.FileUrl);
  file.VoiceChannel = result.VoiceChannel;
  file.Key = result.Key;
  // Stored only: it takes effect when the download starts.
  FRatedCacheSpeed = result.Rights.RatedSpeed;
  FRights = result.Rights.Code;
  FADSetting = result.Ad;
  StartBase(*order);
  if (Silenced()) return;
  FTelnet.NotifyPlayFile(npfiStart, result.SongNumber, 0);
  ReportPlayer(nppiPlaying, result.SongNumber);
}

void TInetPlayer::GetSongAddrFailed(int32_t code, const std::string& songNumber) {
  if (Silenced() || OrderAskedFor(songNumber) == nullptr) return;
  addrOrderId_ = -1;
  // The service answered its configuration, so it is there: a song it would not
  // give is tried a few times before the queue moves past it.
  StartFailed(TStartFailure::SongUnavailable, kErrSongUnavailable,
              "no address for song " + songNumber + " (" + std::to_string(code) + ")");
}

void TInetPlayer::StartFailed(TStartFailure reason, int32_t errCode, const std::string& description) {
  if (!StartPending()) return;
  TKxPlayOrder* order = PlayOrders().SelectedItem();
  const std::string songNumber = order != nullptr ? order->SongNumber() : std::string();
  // A download that fails while the service is away is the service's absence.
  if (reason == TStartFailure::SongUnavailable && FTelnet.Prepare() != TPrepareState::psPrepared) {
    reason = TStartFailure::NoService;
  }
  EndWait();
  addrOrderId_ = -1;
  SettleEnd();
  FStartedOrderId = -1;
  TKxPlayer::StartFailed(reason, errCode, description);
  // The service hears of what kept a song from playing; download errors it heard already.
  if (!Silenced() && !songNumber.empty() && errCode != kDownloadErrorCode) {
    FTelnet.NotifyError(songNumber, "player", std::to_string(errCode), description, true);
  }
}

void TInetPlayer::DoHostLost() {
  const bool hadSong = !Idle();
  const TKxPlayOrder* order = PlayOrders().SelectedItem();
  const std::string songNumber = order != nullptr ? order->SongNumber() : std::string();
  TKxPlayer::DoHostLost();
  if (hadSong && !Silenced() && !songNumber.empty()) {
    FTelnet.NotifyError(songNumber, "player", std::to_string(kErrMediaHostLost), "the media host ended", true);
  }
}

void TInetPlayer::BeforeSongCache(const std::string& songNumber) { prefetcher_.Release(songNumber); }

void TInetPlayer::SelectedSongCached() { PrefetchUpcoming(); }

void TInetPlayer::PrefetchUpcoming() {
  // Only while a song plays from a whole file and the service is there: the link
  // is then the coming songs'.
  if (Silenced() || !SelectedCacheComplete() || Idle() || FTelnet.Prepare() != TPrepareState::psPrepared) return;
  std::vector<TPrefetcher::TSong> songs;
  for (const TKxPlayOrder* order : PlayOrders().Upcoming(TPrefetcher::kAhead)) {
    songs.push_back({order->SongNumber(), order->Song().SongName});
  }
  prefetcher_.Want(songs, CacheDir());
}

void TInetPlayer::StartBase(TKxPlayOrder& order) {
  FStartedOrderId = order.OrderId;
  FEndSong = order.SongNumber();
  FEndArmed = false;
  TKxPlayer::StartOrder(order);
}

// ---- the file's end ---------------------------------------------------------------

void TInetPlayer::SettleEnd() {
  if (FEndSong.empty()) return;
  if (FEndArmed) {
    if (!FClosingSong.empty()) ReportEnd(FClosingSong, 0);  // its close never came
    FClosingSong = FEndSong;
  } else {
    ReportEnd(FEndSong, 0);
  }
  FEndSong.clear();
  FEndArmed = false;
}

void TInetPlayer::ReportEnd(const std::string& songNumber, int32_t seconds) {
  if (!Silenced()) FTelnet.NotifyPlayFile(npfiEnd, songNumber, seconds);
}

void TInetPlayer::DoFileOpened() {
  // A recording is no song of the service's.
  FEndArmed = !FEndSong.empty() && !OpeningRecording();
  TKxPlayer::DoFileOpened();
}

void TInetPlayer::DoFileClosed() {
  // The host answers a song's natural end and a later stop each with a close:
  // the end is told once, for the song whose file it was.
  const int32_t seconds = RoundSeconds(Progress());
  if (!FClosingSong.empty()) {
    ReportEnd(FClosingSong, seconds);
    FClosingSong.clear();
  } else if (FEndArmed) {
    ReportEnd(FEndSong, seconds);
    FEndSong.clear();
    FEndArmed = false;
  }
  TKxPlayer::DoFileClosed();
}

// ---- advertisements -----------------------------------------------------------------

void TInetPlayer::DoProgressTimer() {
  TKxPlayer::DoProgressTimer();
  if (FPlayCount >= 2 && FRights == 0 && !FHasCompletedAD && !FADSetting.Url.empty() &&
      RoundSeconds(Progress()) == FADSetting.Start) {
    FADPlayer->Start(FADSetting);
  }
}

void TInetPlayer::ADStarted(const std::string& url, int32_t second, int32_t position, const std::string& size) {
  if (OnADStart) OnADStart(url, second, position, size);
  if (FADSetting.Mode == 0 && State() == psPlaying) TogglePlay();
}

void TInetPlayer::ADEnded() {
  FHasCompletedAD = true;
  if (OnADEnd) OnADEnd();
  if (FADSetting.Mode == 0 && State() == psPaused) TogglePlay();
}

// ---- operations and their reports ----------------------------------------------------

void TInetPlayer::TogglePlay() {
  const int32_t before = State();
  const bool idle = Idle();
  TKxPlayer::TurnPlay();
  // A pause or play the host has still to answer is told with its answer, so the
  // service hears the state it leads to.
  if (idle || State() != before) {
    ReportPlayer(nppiStatus, std::to_string(State()));
  } else {
    toggleReportDue_ = true;
  }
}

void TInetPlayer::DoPlayPause() {
  TKxPlayer::DoPlayPause();
  if (!toggleReportDue_) return;
  toggleReportDue_ = false;
  ReportPlayer(nppiStatus, std::to_string(State()));
}

void TInetPlayer::TurnPlay() {
  // A recording's pause is nothing the service hears of.
  if (!RecordingFile().empty()) return TKxPlayer::TurnPlay();
  // During an advertisement that holds the song, the song cannot be resumed.
  if (FADSetting.Mode != 0 || !FADPlayer->IsPlaying()) TogglePlay();
}

void TInetPlayer::TurnSequency() {
  TKxPlayer::TurnSequency();
  ReportPlayer(nppiOrderMode, ReportedOrderMode(PlayOrders().Sequency()));
}

void TInetPlayer::TurnVoice() {
  TKxPlayer::TurnVoice();
  ReportPlayer(nppiWithVoice, WithVoice() ? "1" : "0");
}

void TInetPlayer::TurnMute() {
  TKxPlayer::TurnMute();
  ReportPlayer(nppiIsMute, IsMute() ? "1" : "0");
}

void TInetPlayer::DoVolumeSet() { ReportPlayer(nppiVolume, std::to_string(Volume())); }

bool TInetPlayer::OrdersAdd(const std::string& json) {
  const bool result = TKxPlayer::OrdersAdd(json);
  ReportOrders(npoiAdd, PlayOrders().SongNumbers());
  return result;
}

bool TInetPlayer::OrdersDelete(const std::string& ids) {
  const bool result = TKxPlayer::OrdersDelete(ids);
  ReportOrders(npoiDelete, PlayOrders().SongNumbers());
  return result;
}

bool TInetPlayer::OrdersClear() {
  const bool result = TKxPlayer::OrdersClear();
  ReportOrders(npoiClear, "");
  return result;
}

bool TInetPlayer::OrdersMove(int32_t orderId, TMoveDirection direction) {
  const bool result = TKxPlayer::OrdersMove(orderId, direction);
  ReportOrders(npoiReset, PlayOrders().SongNumbers());
  return result;
}

bool TInetPlayer::OrdersJump(int32_t orderId, int32_t newIndex) {
  const bool result = TKxPlayer::OrdersJump(orderId, newIndex);
  ReportOrders(npoiReset, PlayOrders().SongNumbers());
  return result;
}

void TInetPlayer::ReportPlayer(int32_t propertyId, const std::string& value) {
  if (!Silenced()) FTelnet.NotifyPlayer(propertyId, value);
}

void TInetPlayer::ReportOrders(int32_t action, const std::string& songNumbers) {
  if (!Silenced()) FTelnet.NotifyPlayOrder(action, songNumbers);
  // What comes next may have changed.
  PrefetchUpcoming();
}

void TInetPlayer::DoCacheError(const std::string& source, int32_t errCode, const std::string& errDescription) {
  TKxPlayer::DoCacheError(source, errCode, errDescription);
  if (Silenced()) return;
  if (const TKxPlayOrder* order = PlayOrders().SelectedItem()) {
    FTelnet.NotifyError(order->SongNumber(), source, std::to_string(errCode), errDescription, true);
  }
}

const std::map<int32_t, std::string>& TInetPlayer::Properties() {
  FProperties[nppiStatus] = std::to_string(State());
  FProperties[nppiVolume] = std::to_string(Volume());
  FProperties[nppiWithVoice] = WithVoice() ? "1" : "0";
  FProperties[nppiIsMute] = IsMute() ? "1" : "0";
  FProperties[nppiOrderMode] = ReportedOrderMode(PlayOrders().Sequency());
  return FProperties;
}

TTrafficInfo TInetPlayer::CacheTraffic() {
  try {
    if (TDownTask* task = FSelectedCache) {
      const double speed = task->DownSpeed();
      return {task->CacheDomain(), speed > 0 ? static_cast<int32_t>(speed) : 0};
    }
  } catch (const std::exception& e) {
    DebugLog(std::string("Error.MainPlayer: ") + e.what());
  }
  return {};
}

}  // namespace korvela
