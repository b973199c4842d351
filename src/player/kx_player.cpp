#include "player/kx_player.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include "cache/down_task.h"
#include "platform/debug_log.h"
#include "platform/folders.h"
#include "platform/tick_count.h"
#include "player/start_errors.h"
#include "queue/play_json.h"

namespace korvela {

int32_t RoundSeconds(int32_t ms) { return static_cast<int32_t>(std::nearbyint(ms / 1000.0)); }

TKxPlayer::TKxPlayer(const std::string& dataFile, const std::string& settingFile, TPlayerParts parts)
    : TKxKKPlayer(parts.hostEndpoint.empty() ? MediaHostEndpoint() : parts.hostEndpoint), FParts(std::move(parts)) {
  FSetting = std::make_unique<TKxPlayerSetting>(settingFile);
  FPlayOrders = std::make_unique<TKxPlayOrderList>(dataFile, static_cast<TPlayListMode>(FSetting->Scene - 1));
  FPlayHistories = std::make_unique<TKxPlayHistoryList>(dataFile);
  FPlayOrders->BeforeSelect = [this](TKxPlayOrder& order) { StopOrder(order); };
  FPlayOrders->AfterSelect = [this](TKxPlayOrder& order) { StartOrder(order); };
  FPlayOrders->BeforeUnSelect = [this](TKxPlayOrder& order) {
    StopOrder(order);
    FTmrOrder->SetEnabled(FSetting->StartOnRun);
  };
  FTmrOrder = std::make_unique<TTimerThread>();
  FTmrOrder->SetInterval(kOrderIntervalMs);
  FTmrOrder->SetOnTimer([this] { DoOrderTimer(); });
  FTmrCache = std::make_unique<TTimerThread>();
  FTmrCache->SetInterval(kCacheIntervalMs);
  FTmrCache->SetOnTimer([this] { DoCacheTimer(); });
  FTmrIdle = std::make_unique<TTimerThread>();
  FTmrIdle->SetInterval(kIdleIntervalMs);
  FTmrIdle->SetOnTimer([this] { DoIdleTimer(); });
  if (!FParts.drives.List) FParts.drives = TDriveAccess::System();
  // With no drive that takes a folder, the cache goes into the user's cache home.
  TCacheFolders folders = ChooseCacheFolders(FParts.drives, UserCacheHome().string());
  FCacheDir = std::move(folders.CacheDir);
  FCacheDirs = std::move(folders.CacheDirs);
  FPlayOrders->Load();
  FPlayHistories->Load();
}

TKxPlayer::~TKxPlayer() {
  Silence();
  FTmrIdle.reset();
  FTmrOrder.reset();
  FPlayHistories.reset();
  FPlayOrders.reset();  // stops the downloads of its orders
  FSetting.reset();
  FTmrCache.reset();
}

void TKxPlayer::Silence() {
  if (FSilenced) return;
  FSilenced = true;
  FTmrOrder->SetEnabled(false);
  FTmrCache->SetEnabled(false);
  FTmrIdle->SetEnabled(false);
  FSelectedCache = nullptr;
  FPlayOrders->BeforeSelect = nullptr;
  FPlayOrders->AfterSelect = nullptr;
  FPlayOrders->BeforeUnSelect = nullptr;
  // A download stopped while the lists go would still report its end.
  for (TKxPlayOrder* order : FPlayOrders->Items()) {
    order->SetOnCacheStart(nullptr);
    order->SetOnCacheFinished(nullptr);
    order->SetOnCacheError(nullptr);
    order->SetOnCacheSegmentCompleted(nullptr);
    order->SetOnCacheBaseSegmentWorking(nullptr);
  }
  OnOpenFile = nullptr;
  OnCloseFile = nullptr;
  OnHostUnresponsive = nullptr;
  OnEmergChanged = nullptr;
  OnStateChanged = nullptr;
  OnDurationChanged = nullptr;
  OnProgressChanged = nullptr;
  OnVolumeChanged = nullptr;
  OnMuteChanged = nullptr;
  OnVoiceChanged = nullptr;
  OnTitleChanged = nullptr;
  OnError = nullptr;
  OnCacheSegmentCompleted = nullptr;
  OnCacheReadyWorking = nullptr;
  OnCacheWaitWorking = nullptr;
  OnIdleChanged = nullptr;
  OnSongOpened = nullptr;
  OnSongClosed = nullptr;
  OnRecordingFileChanged = nullptr;
}

uint32_t TKxPlayer::Now() const { return FParts.ticks ? FParts.ticks() : TickCount(); }

// ---- start and the page's operations ------------------------------------------

void TKxPlayer::Initialize() {
  // The volume clears mute, so mute comes after it; all three are sent.
  BeginUpdate();
  SetVolume(FSetting->VolumeOnRun);
  SetWithVoice(FSetting->VoiceOnRun);
  SetIsMute(FSetting->MuteOnRun);
  EndUpdate();
  FTmrOrder->SetEnabled(FSetting->StartOnRun);
  FTmrIdle->SetEnabled(FSetting->FscEnter != 0 || FSetting->FscExit != 0);
}

void TKxPlayer::ShowTitle(const std::string& title, const std::string& subTitle) {
  title_ = title;
  subTitle_ = subTitle;
  if (OnTitleChanged) OnTitleChanged(title, subTitle);
}

void TKxPlayer::RetellState() {
  // Only the page hears this: nothing goes to the host or the service.
  if (OnVolumeChanged) OnVolumeChanged(Volume());
  if (OnMuteChanged) OnMuteChanged(IsMute());
  if (OnVoiceChanged) OnVoiceChanged(WithVoice());
  if (OnTitleChanged) OnTitleChanged(title_, subTitle_);
  if (OnDurationChanged) OnDurationChanged(Duration());
  if (OnProgressChanged) OnProgressChanged(Progress());
  if (OnStateChanged) OnStateChanged(startPending_ && Idle() ? psFetching : State());
  if (OnRecordingFileChanged && !recordingFile_.empty()) OnRecordingFileChanged(recordingFile_);
}

void TKxPlayer::Finalize() {
  FTmrOrder->SetEnabled(false);
  CloseFile();
}

void TKxPlayer::VolumeAdd() {
  const int32_t next = Volume() + FSetting->VolumeStep();
  if (next <= FSetting->EffectiveVolumeMax()) SetVolume(next);
}

void TKxPlayer::VolumeDec() { SetVolume(std::max(0, Volume() - FSetting->VolumeStep())); }

void TKxPlayer::TurnVoice() { SetWithVoice(!WithVoice()); }

void TKxPlayer::TurnMute() { SetIsMute(!IsMute()); }

void TKxPlayer::TurnPlay() {
  // Nothing open and nothing on its way: Play starts the selected order again (it
  // never played, or its start failed), or moves on from one that has played.
  if (Idle() && !startPending_) {
    failedInARow_ = 0;
    TKxPlayOrder* selected = FPlayOrders->SelectedItem();
    if (selected != nullptr && !selectedOpened_) {
      startAttempts_ = 0;
      RestartSelected();
    } else {
      FPlayOrders->DoNext();
    }
    return;
  }
  TKxKKPlayer::TurnPlay();
}

void TKxPlayer::TurnSequency() { FPlayOrders->TurnSequency(); }

void TKxPlayer::RePlay() { FPlayOrders->DoCurrent(); }

void TKxPlayer::PlayPrevious() { FPlayOrders->DoPrevious(); }

void TKxPlayer::PlayNext() { FPlayOrders->DoNext(); }

void TKxPlayer::PlayAOrder(int32_t orderId) { FPlayOrders->SetSelectedId(orderId); }

bool TKxPlayer::OrdersAdd(const std::string& json) {
  try {
    return FPlayOrders->Add(json);
  } catch (const PlayJsonError& e) {
    DebugLog(std::string("Error.MainPlayer: ") + e.what());
    return false;
  }
}

bool TKxPlayer::OrdersDelete(const std::string& ids) { return FPlayOrders->Delete(ids); }

bool TKxPlayer::OrdersClear() { return FPlayOrders->Clear(); }

bool TKxPlayer::OrdersMove(int32_t orderId, TMoveDirection direction) { return FPlayOrders->Move(orderId, direction); }

bool TKxPlayer::OrdersJump(int32_t orderId, int32_t newIndex) {
  return FPlayOrders->Move(orderId, static_cast<int>(newIndex));
}

void TKxPlayer::SetFullScreen(const std::string& settingName, int32_t value) {
  TKxPlayerSetting& s = *FSetting;
  if (settingName == "FscEnter") {
    if (value == s.FscEnter) return;
    s.FscEnter = value;
    FTmrIdle->SetEnabled(value != 0 || s.FscExit != 0);
  } else if (settingName == "FscExit") {
    if (value == s.FscExit) return;
    s.FscExit = value;
    FTmrIdle->SetEnabled(s.FscEnter != 0 || value != 0);
  } else if (settingName == "FscWait") {
    if (value != s.FscWait && value > 0 && value < 86400) s.FscWait = value;
  }
}

void TKxPlayer::SetScene(int32_t value) {
  if (value == FSetting->Scene || (value != 1 && value != 2)) return;
  // In memory only: the page stores the setting itself.
  FSetting->Scene = value;
  FPlayOrders->SetPlayListMode(static_cast<TPlayListMode>(value - 1));
  TKxPlayOrder* selected = FPlayOrders->SelectedItem();
  FSelectedCache = selected != nullptr ? &selected->SongFile().CacheDown() : nullptr;
}

void TKxPlayer::StartIdle() {
  FLastIdleTime = Now();
  FIdleTimeSet = true;
}

void TKxPlayer::SetRatedCacheSpeed(int32_t value) {
  if (value == FRatedCacheSpeed) return;
  FRatedCacheSpeed = value;
  ApplyRatedSpeed();
}

int32_t TKxPlayer::PlaySeconds() const { return FPlaySeconds + RoundSeconds(Progress()); }

// ---- the play cycle -------------------------------------------------------------

void TKxPlayer::ReleaseOrder(TKxPlayOrder& order) {
  order.SetOnCacheStart(nullptr);
  order.SetOnCacheError(nullptr);
  order.SetOnCacheSegmentCompleted(nullptr);
  order.SetOnCacheBaseSegmentWorking(nullptr);
  // A recording that plays is not the order's file: an order stopped meanwhile
  // (taken from the queue, say) leaves it playing.
  if (recordingFile_.empty()) CloseFile();
  order.StopCache();
}

void TKxPlayer::StopOrder(TKxPlayOrder& order) {
  ++FOrderSerial;
  FTmrOrder->SetEnabled(false);
  startPending_ = false;
  selectedOpened_ = false;
  lastFailure_ = TStartFailure::None;
  startAttempts_ = 0;
  if (recordingFile_.empty()) ShowTitle("", "");
  if (OnCacheSegmentCompleted) OnCacheSegmentCompleted(0, 0);
  ReleaseOrder(order);
  FPlayHistories->MarkStop(order.SongNumber());
  FSelectedCache = nullptr;
}

bool TKxPlayer::SetSongTranspose(int32_t semitones) {
  if (!SetTranspose(semitones)) return false;
  if (TKxPlayOrder* playing = FPlayOrders->SelectedItem()) {
    TSongKeyData::Save(FPlayOrders->Data(), playing->SongNumber(), semitones);
  }
  return true;
}

void TKxPlayer::BeginStart() {
  // The order's song takes the host over from a recording.
  if (!recordingFile_.empty()) {
    recordingFile_.clear();
    CloseFile();
    if (OnRecordingFileChanged) OnRecordingFileChanged("");
  }
  startPending_ = true;
  lastFailure_ = TStartFailure::None;
  downloadErrors_ = 0;
  lastOpenTried_ = false;
  // Held until the file opens or the start fails: a tick meanwhile would take the
  // order as played and move past it.
  FTmrOrder->SetEnabled(false);
}

void TKxPlayer::RestartSelected() {
  TKxPlayOrder* order = FPlayOrders->SelectedItem();
  if (order == nullptr) return;
  ReleaseOrder(*order);
  FSelectedCache = nullptr;
  StartOrder(*order);
}

void TKxPlayer::StartFailed(TStartFailure reason, int32_t errCode, const std::string& description) {
  if (!startPending_ || FSilenced) return;
  startPending_ = false;
  lastFailure_ = reason;
  ++startAttempts_;
  ++failedInARow_;
  DebugLog("Error.MainPlayer: the song did not start (" + std::to_string(static_cast<int>(reason)) + ") " +
           description);
  if (TKxPlayOrder* order = FPlayOrders->SelectedItem()) ReleaseOrder(*order);
  // The page leaves "fetching"; it is told why, except while the service is away,
  // which the connection's own hint says.
  DoStateChanged(psClosed);
  if (reason != TStartFailure::NoService && OnError) OnError(errCode, description);
  // Without a sound output every song would fail alike: the user's Play tries again.
  FTmrOrder->SetEnabled(reason != TStartFailure::NoSoundOutput);
}

void TKxPlayer::StartOrder(TKxPlayOrder& order) {
  BeginStart();
  const uint64_t serial = ++FOrderSerial;
  order.SetOnCacheStart([this](TDownTask*) { CacheStarted(); });
  order.SetOnCacheFinished([this](TDownTask* task, void*) { CacheFinished(task); });
  order.SetOnCacheError([this](const std::string& source, int32_t errCode, const std::string& errDescription) {
    DoCacheError(source, errCode, errDescription);
  });
  order.SetOnCacheSegmentCompleted([this](int32_t segmentCount, int64_t workSize, int64_t fileSize) {
    CacheSegmentCompleted(segmentCount, workSize, fileSize);
  });
  order.SetOnCacheBaseSegmentWorking(
      [this](double progress, double downSpeed) { CacheBaseSegmentWorking(progress, downSpeed); });
  FSelectedCache = &order.SongFile().CacheDown();
  SetVoiceChannel(order.SongFile().VoiceChannel);
  // Sent before the open: the song's first sound is already in its key.
  SetTempo(kNormalTempo);
  SetTranspose(TSongKeyData::Load(FPlayOrders->Data(), order.SongNumber()));
  BeforeSongCache(order.SongNumber());
  const std::string path = order.StartCache(FCacheDirs, FCacheDir);
  const std::string songName = order.Song().SongName;
  const std::string singerName = order.Song().SingerName;
  const std::string songNumber = order.SongNumber();
  // With no cached copy and no address there is nothing to download or open.
  const bool nothingToFetch = path.empty() && order.FileUrl().empty();
  // The open may first wait (up to 2 s) for the previous file's close, with the
  // main loop running: page calls, timer ticks, the host's answers and this
  // order's download events can come meanwhile. Any of them that stops or starts
  // an order ends this start: OpenStillWanted drops the open, and `order` (which
  // may be gone by then) is not touched again.
  const uint64_t outerOpening = FOpeningSerial;
  FOpeningSerial = serial;
  OpenFile(path, true);
  FOpeningSerial = outerOpening;
  if (serial != FOrderSerial) return;
  ShowTitle(songName, singerName);
  FPlayHistories->MarkStart(songNumber);
  if (nothingToFetch) StartFailed(TStartFailure::NoService, kErrSongUnavailable, "no address for the song");
}

bool TKxPlayer::OpenStillWanted() { return FOpeningSerial == 0 || FOpeningSerial == FOrderSerial; }

void TKxPlayer::DoCacheError(const std::string& source, int32_t errCode, const std::string& errDescription) {
  if (Emerg() && OnError) OnError(errCode, "");
  // The download tries again by itself; a start that keeps failing to get any of
  // the file gives up, so the queue is not held by one song.
  if (startPending_ && Idle() && ++downloadErrors_ >= kDownloadErrorsPerStart) {
    StartFailed(TStartFailure::SongUnavailable, errCode, errDescription);
  }
}

void TKxPlayer::CacheStarted() {
  ApplyRatedSpeed();
  // The page shows that the song is being fetched; the state itself stays.
  DoStateChanged(psFetching);
}

bool TKxPlayer::SelectedCacheComplete() const {
  return FSelectedCache != nullptr && FSelectedCache->FileSize() > 0 &&
         FSelectedCache->WorkSize() >= FSelectedCache->FileSize();
}

void TKxPlayer::CacheFinished(TDownTask* task) {
  FTmrCache->SetEnabled(false);
  if (task != nullptr && task == FSelectedCache && SelectedCacheComplete()) SelectedSongCached();
  // The whole file is there and nothing plays: the opens tried at the first
  // segments may all have come too early, so the whole file gets one.
  if (task == FSelectedCache && task != nullptr && startPending_ && Idle()) {
    lastOpenTried_ = true;
    OpenFile(task->CacheFullName(), false);
  }
}

void TKxPlayer::CacheSegmentCompleted(int32_t segmentCount, int64_t workSize, int64_t fileSize) {
  if (State() != psClosed || FileOpen()) {
    if (Emerg()) Resume();
  } else if (segmentCount > 0 && segmentCount < 5 && FSelectedCache != nullptr) {
    // Nothing plays yet: try the partial file, up to the fourth segment.
    OpenFile(FSelectedCache->CacheFullName(), false);
  }
  if (OnCacheSegmentCompleted) OnCacheSegmentCompleted(workSize, fileSize);
}

void TKxPlayer::CacheBaseSegmentWorking(double progress, double downSpeed) {
  if (State() == psClosed && !FileOpen()) {
    if (OnCacheReadyWorking) OnCacheReadyWorking(progress, downSpeed);
  } else if (Emerg()) {
    if (OnCacheWaitWorking) OnCacheWaitWorking(progress, downSpeed);
  }
}

void TKxPlayer::ApplyRatedSpeed() {
  if (FSelectedCache == nullptr) return;
  FTmrCache->SetEnabled(false);
  FSelectedCache->SetRatedSpeed(FRatedCacheSpeed);
  // Without a rate from the service the download is paced to playback.
  FTmrCache->SetEnabled(FRatedCacheSpeed == 0);
}

void TKxPlayer::DoCacheTimer() {
  if (FSelectedCache == nullptr) return;
  const int64_t timeLeft = static_cast<int64_t>(Duration()) - Progress();
  if (timeLeft <= 0) return;
  const int64_t bytesLeft = static_cast<int64_t>(FSelectedCache->FileSize()) - FSelectedCache->WorkSize() + kCacheLead;
  FSelectedCache->SetRatedSpeed(static_cast<double>(bytesLeft) / static_cast<double>(timeLeft) * 1000.0);
}

void TKxPlayer::DoProgressTimer() {
  TKxKKPlayer::DoProgressTimer();
  if (FSelectedCache != nullptr && Duration() > 0) {
    const double used = static_cast<double>(Progress()) / Duration() * FSelectedCache->FileSize();
    FSelectedCache->SetUsedSize(static_cast<int64_t>(std::nearbyint(used)));
  }
}

void TKxPlayer::DoFileOpened() {
  if (OpeningRecording()) {
    // Nothing of the queue changes: its order timer stays off while this plays.
    openRecording_ = recordingFile_;
    TKxKKPlayer::DoFileOpened();
    return;
  }
  const bool songStarted = startPending_;
  startPending_ = false;
  selectedOpened_ = true;
  lastFailure_ = TStartFailure::None;
  startAttempts_ = 0;
  failedInARow_ = 0;
  TKxKKPlayer::DoFileOpened();
  FTmrOrder->SetEnabled(true);
  // A song whose whole file was there already leaves the link free from the start.
  if (SelectedCacheComplete()) SelectedSongCached();
  songOpen_ = songStarted;
  if (songStarted && OnSongOpened) OnSongOpened();
}

void TKxPlayer::DoOpenFailed(TOpenFailure why) {
  const bool recording = OpeningRecording();
  TKxKKPlayer::DoOpenFailed(why);
  if (recording) {
    DebugLog("Error.MainPlayer: the media host did not open the recording " + recordingFile_);
    EndRecording();
    return;
  }
  if (!startPending_ || FSilenced) return;
  switch (why) {
    case TOpenFailure::NoFile: return;  // the download brings it
    case TOpenFailure::NoHost:
      StartFailed(TStartFailure::HostLost, kErrMediaHostLost, "no media host took the song");
      return;
    case TOpenFailure::Refused:
      if (MediaInfo() == media::kNoAudioOutput) {
        StartFailed(TStartFailure::NoSoundOutput, kErrNoSoundOutput, std::string(media::kNoAudioOutput));
      } else if (FSelectedCache != nullptr && FSelectedCache->FileSize() > 0 &&
                 FSelectedCache->WorkSize() >= FSelectedCache->FileSize()) {
        // A refusal of part of the file is worth another try; of the whole file, once.
        if (lastOpenTried_) {
          StartFailed(TStartFailure::SongUnavailable, kErrSongUnavailable, "the media host cannot play the file");
        } else {
          lastOpenTried_ = true;
          OpenFile(FSelectedCache->CacheFullName(), false);
        }
      }
      return;
  }
}

void TKxPlayer::DoHostLost() {
  // A song that was playing ends here, as at its end (the queue goes on); one
  // that was opening fails its start (DoOpenFailed) and is tried again.
  TKxKKPlayer::DoHostLost();
}

void TKxPlayer::DoFileClosed() {
  // Progress is polled: near the end counts as the end.
  const bool reachedEnd = Duration() > 0 && Progress() >= Duration() - kSongEndSlackMs;
  const std::string closedRecording = std::exchange(openRecording_, std::string());
  // Seconds of songs only: the service counts those.
  if (closedRecording.empty()) FPlaySeconds += RoundSeconds(Progress());
  if (songOpen_) {
    songOpen_ = false;
    if (OnSongClosed) OnSongClosed(reachedEnd);
  }
  TKxKKPlayer::DoFileClosed();
  // The recording ended by itself or was closed, and nothing took its place.
  if (!closedRecording.empty() && closedRecording == recordingFile_) EndRecording();
}

void TKxPlayer::DoAudioTracksKnown() {
  // Both channels of a recording: the vocal switch is for songs.
  if (!openRecording_.empty() && FileOpen()) {
    SetAudioChannel(0);
    return;
  }
  TKxKKPlayer::DoAudioTracksKnown();
}

// ---- recordings ----------------------------------------------------------------

bool TKxPlayer::PlayRecordingFile(const std::string& path, const std::string& title, const std::string& subTitle) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
  if (recordingFile_.empty()) {
    TKxPlayOrder* selected = FPlayOrders->SelectedItem();
    // A song that played to its end moves on when the user says Play, not by itself.
    resumeQueueAfterRecording_ = FTmrOrder->Enabled() && selected == nullptr;
    if (selected != nullptr && (startPending_ || !Idle() || !selectedOpened_)) {
      StopOrder(*selected);
    } else if (!Idle()) {
      CloseFile();
    }
  } else {
    CloseFile();
  }
  FTmrOrder->SetEnabled(false);
  recordingFile_ = path;
  const uint64_t serial = ++FOrderSerial;
  if (OnRecordingFileChanged) OnRecordingFileChanged(path);
  // In its own key and speed, as it was sung.
  SetTempo(kNormalTempo);
  SetTranspose(0);
  ShowTitle(title, subTitle);
  // The wait for the previous close runs the main loop (see StartOrder): an order
  // started or stopped inside it counts the serial on and drops this open.
  const uint64_t outerOpening = FOpeningSerial;
  FOpeningSerial = serial;
  const int32_t sent = OpenFile(path, true);
  FOpeningSerial = outerOpening;
  if (serial != FOrderSerial || recordingFile_ != path) return false;
  if (sent == 0) {
    if (!recordingFile_.empty()) EndRecording();
    return false;
  }
  return true;
}

bool TKxPlayer::CloseRecordingFile() {
  if (recordingFile_.empty()) return false;
  CloseFile();
  return true;
}

void TKxPlayer::EndRecording() {
  if (recordingFile_.empty()) return;
  recordingFile_.clear();
  ShowTitle("", "");
  FTmrOrder->SetEnabled(resumeQueueAfterRecording_);
  if (OnRecordingFileChanged) OnRecordingFileChanged("");
}

void TKxPlayer::DoOrderTimer() {
  if (!Idle() || startPending_) return;
  TKxPlayOrder* selected = FPlayOrders->SelectedItem();
  if (selected == nullptr || selectedOpened_ || lastFailure_ == TStartFailure::None) {
    FPlayOrders->DoNext();
    return;
  }
  // The selected order has not played: it is not taken as played.
  switch (lastFailure_) {
    case TStartFailure::NoService:
    case TStartFailure::HostLost:
      // The service or the media host comes back by itself: the same order again.
      RestartSelected();
      return;
    case TStartFailure::SongUnavailable:
      if (startAttempts_ < kStartAttempts) {
        RestartSelected();
      } else if (failedInARow_ < FPlayOrders->Count() * kStartAttempts) {
        // Past it, without taking it from the queue.
        if (!FPlayOrders->SkipToNext()) FTmrOrder->SetEnabled(false);
      } else {
        // Nothing in the queue could be had: the user decides.
        FTmrOrder->SetEnabled(false);
      }
      return;
    case TStartFailure::NoSoundOutput:
    case TStartFailure::None: FTmrOrder->SetEnabled(false); return;
  }
}

void TKxPlayer::DoIdleTimer() {
  if (!OnIdleChanged) return;
  const uint32_t now = Now();
  const uint32_t idle = FParts.inputIdle ? FParts.inputIdle->IdleMs() : 0;
  const TKxPlayerSetting& s = *FSetting;
  if (static_cast<int64_t>(idle) > static_cast<int64_t>(s.FscWait) * 1000 && s.FscEnter == 1) {
    FLastIdleTime = now;
    FIdleTimeSet = true;
    OnIdleChanged(true);
    return;
  }
  // Tick counts wrap: "after" is a positive distance on the wrapped clock. Before
  // the viewer was ever asked for, any input is after it.
  const uint32_t lastInput = now - idle;
  const bool inputAfter = !FIdleTimeSet || static_cast<int32_t>(lastInput - FLastIdleTime) > 0;
  if (inputAfter && s.FscExit == 1) OnIdleChanged(false);
}

}  // namespace korvela
