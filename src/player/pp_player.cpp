#include "player/pp_player.h"

#include <filesystem>
#include <system_error>

#include "platform/main_thread.h"

namespace korvela {
namespace {

// Stores a value the host reported and raises its changed-event only when it differs.
template <typename T, typename Raise>
void ChangeValue(T& field, T value, Raise raise) {
  if (field == value) return;
  field = value;
  raise();
}

}  // namespace

TKxPPPlayer::TKxPPPlayer(std::filesystem::path hostEndpoint)
    : FChannel([this](const TMediaRecord& answer) { HandleAnswer(answer); }, std::move(hostEndpoint)) {
  FProgressTimer.SetInterval(kProgressIntervalMs);
  FProgressTimer.SetOnTimer([this] { DoProgressTimer(); });
  // A host met for the first time (or a new one after a restart) may offer other
  // sound devices; it tells of later changes itself. A new host has no caption and
  // plays in the song's own key and speed.
  FChannel.OnHostFound = [this] {
    QuerySoundDevices();
    if (!FCaption.empty()) Send("setcaption", FCaption);
    if (FTranspose != 0) Send("settranspose", std::to_string(FTranspose));
    if (FTempo != kNormalTempo) Send("settempo", std::to_string(FTempo));
  };
}

TKxPPPlayer::~TKxPPPlayer() { FProgressTimer.SetEnabled(false); }

int32_t TKxPPPlayer::Send(std::string_view name, std::string_view value) { return FChannel.Send(name, value); }

int32_t TKxPPPlayer::OpenFile(const std::string& fileName, bool wait) {
  FFileName = fileName;
  int32_t result = 0;
  std::error_code ec;
  if (!fileName.empty() && std::filesystem::exists(fileName, ec)) {
    if (wait) {
      PumpUntil([this] { return !FIsClosing && !FIsOpening; }, kOpenWaitMs);
      if (!OpenStillWanted()) return 0;
    } else if (FIsOpening) {
      return 0;
    }
    FIsOpening = true;
    result = Send("openfile", fileName);
  }
  if (result == 0) DoOpenFailed();
  return result;
}

void TKxPPPlayer::CloseFile() {
  FIsClosing = true;
  // Nothing is outstanding when the host never took the stop.
  if (Send("stop", "") == 0) FIsClosing = false;
}

void TKxPPPlayer::TurnPlay() {
  if (FEmerg) {
    Resume();
    return;
  }
  Send("play", "");
}

void TKxPPPlayer::TurnPause() { Send("pause", ""); }

void TKxPPPlayer::Resume() {
  Send("restoreplay", "");
  ChangeEmerg(false);
  ChangeState(1);
}

void TKxPPPlayer::SetSoundDevice(const std::string& id) { Send("setsounddevice", id); }

void TKxPPPlayer::QuerySoundDevices() { Send("getsounddevices", ""); }

void TKxPPPlayer::SetCaption(const std::string& text) {
  if (text == FCaption) return;
  FCaption = text;
  Send("setcaption", text);
}

bool TKxPPPlayer::SetInRange(int32_t& field, int32_t value, int32_t low, int32_t high, std::string_view command,
                             const std::function<void(int32_t)>& changed) {
  if (value < low || value > high) return false;
  if (value == field) return true;
  field = value;
  Send(command, std::to_string(value));
  if (changed) changed(value);
  return true;
}

bool TKxPPPlayer::SetTranspose(int32_t semitones) {
  return SetInRange(FTranspose, semitones, kMinTranspose, kMaxTranspose, "settranspose", OnTransposeChanged);
}

bool TKxPPPlayer::SetTempo(int32_t percent) {
  return SetInRange(FTempo, percent, kMinTempo, kMaxTempo, "settempo", OnTempoChanged);
}

void TKxPPPlayer::SetProgress(int32_t value) {
  if (value != FProgress) Send("setplaypos", std::to_string(value));
}

void TKxPPPlayer::SetVolume(int32_t value) {
  if (value == FVolume && !FUpdating) return;
  FVolume = value;
  Send("setvolume", std::to_string(value));
  SetIsMute(false);
  DoVolumeChanged(value);
}

void TKxPPPlayer::SetIsMute(bool value) {
  if (value == FIsMute && !FUpdating) return;
  FIsMute = value;
  Send("setvolume", value ? std::string("0") : std::to_string(FVolume));
  DoMuteChanged(value);
}

void TKxPPPlayer::SetAudioStreamIndex(int32_t value) {
  if (value != FAudioStreamIndex) Send("setaudiotrack", std::to_string(value));
}

void TKxPPPlayer::SetAudioChannel(int32_t value) { Send("setaudiochannel", std::to_string(value)); }

void TKxPPPlayer::HandleAnswer(const TMediaRecord& answer) {
  const std::string& name = answer.Name;
  const std::string& value = answer.Value;
  if (name == "openfile") {
    if (value == "0") DoOpenFailed();
    if (value == "1") DoFileOpened();
    return;
  }
  if (value == "1") {
    if (name == "closefile") return DoFileClosed();
    if (name == "play" || name == "pause") return DoPlayPause();
    if (name == "halfbreak") return DoHalfBreak();
    if (name == "restoreplay") return DoRestorePlay();
    if (name == "setplaypos") return DoPlayPosSet();
    if (name == "setvolume") return DoVolumeSet();
  }
  if (name == "getmediainfo") {
    FMediaInfo = value;
    return;
  }
  if (name == "getsounddevices") {
    FSongdDevices = value;
    return;
  }
  const auto number = ParseInt32(value);
  if (!number) return;
  if (name == "getplaystate") ChangeState(*number);
  else if (name == "getplaypos") ChangeProgress(*number);
  else if (name == "getvolume") ChangeVolume(*number);
  else if (name == "getduration") ChangeDuration(*number);
  else if (name == "getaudiotrack") FAudioStreamCount = *number;
}

void TKxPPPlayer::DoProgressTimer() { Send("getplaypos", ""); }

void TKxPPPlayer::DoFileOpened() {
  FIsOpening = false;
  ChangeEmerg(false);
  Send("setvolume", FIsMute ? std::string("0") : std::to_string(FVolume));
  Send("getplaystate", "");
  Send("getplaypos", "");
  Send("getduration", "");
  Send("getaudiotrack", "");
  FProgressTimer.SetEnabled(true);
  if (OnOpenFile) OnOpenFile(true);
}

void TKxPPPlayer::DoOpenFailed() {
  FIsOpening = false;
  FState = 0;
  if (OnOpenFile) OnOpenFile(false);
}

void TKxPPPlayer::DoFileClosed() {
  FIsClosing = false;
  FProgressTimer.SetEnabled(false);
  ChangeState(0);
  ChangeDuration(0);
  ChangeProgress(0);
  FAudioStreamCount = 0;
  FAudioStreamIndex = 0;
  FAudioChannel = 0;
  FMediaInfo.clear();
  if (OnCloseFile) OnCloseFile();
}

void TKxPPPlayer::DoHalfBreak() {
  ChangeEmerg(true);
  ChangeState(2);
}

void TKxPPPlayer::DoRestorePlay() {
  ChangeEmerg(false);
  ChangeState(1);
}

void TKxPPPlayer::DoPlayPause() {
  if (FState == 1) {
    ChangeState(2);
  } else if (FState == 2) {
    ChangeState(1);
  }
}

void TKxPPPlayer::DoEmergChanged() {
  if (OnEmergChanged) OnEmergChanged();
}
void TKxPPPlayer::DoStateChanged(int32_t state) {
  if (OnStateChanged) OnStateChanged(state);
}
void TKxPPPlayer::DoDurationChanged(int32_t duration) {
  if (OnDurationChanged) OnDurationChanged(duration);
}
void TKxPPPlayer::DoProgressChanged(int32_t progress) {
  if (OnProgressChanged) OnProgressChanged(progress);
}
void TKxPPPlayer::DoVolumeChanged(int32_t volume) {
  if (OnVolumeChanged) OnVolumeChanged(volume);
}
void TKxPPPlayer::DoMuteChanged(bool isMute) {
  if (OnMuteChanged) OnMuteChanged(isMute);
}

void TKxPPPlayer::ChangeEmerg(bool value) { ChangeValue(FEmerg, value, [this] { DoEmergChanged(); }); }
void TKxPPPlayer::ChangeState(int32_t value) { ChangeValue(FState, value, [=, this] { DoStateChanged(value); }); }
void TKxPPPlayer::ChangeDuration(int32_t value) {
  ChangeValue(FDuration, value, [=, this] { DoDurationChanged(value); });
}
void TKxPPPlayer::ChangeProgress(int32_t value) {
  ChangeValue(FProgress, value, [=, this] { DoProgressChanged(value); });
}
void TKxPPPlayer::ChangeVolume(int32_t value) { ChangeValue(FVolume, value, [=, this] { DoVolumeChanged(value); }); }

}  // namespace korvela
