/*
 * Turns player calls into commands for the media host and keeps a local picture of its state from
 * the answers. Commands leave through FChannel; answers enter at HandleAnswer, which updates
 * fields through the Change methods, and those raise events only on a difference. The channel may
 * deliver answers before Send returns, so a flag that an answer clears must be set before its
 * command goes out. Volume, device, caption, key and tempo are kept here and replayed to a new
 * host, while a lost host ends the open file or the pending open.
 */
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
  // Stored before the event, so a handler that reads the field back sees the new value, and one
  // that sets the same value again raises nothing.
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
    // Runs inside the Send that found the host, ahead of that command. The link is already up, so
    // these nested sends go straight out, and an openfile that woke the host finds device and
    // volume set.
    QuerySoundDevices();
    if (!soundDevice_.empty()) Send(media::kSetSoundDevice, soundDevice_);
    Send(media::kSetVolume, FIsMute ? std::string("0") : std::to_string(FVolume));
    if (!FCaption.empty()) Send(media::kSetCaption, FCaption);
    if (FTranspose != 0) Send(media::kSetTranspose, std::to_string(FTranspose));
    if (FTempo != kNormalTempo) Send(media::kSetTempo, std::to_string(FTempo));
  };
  FChannel.OnHostLost = [this] { DoHostLost(); };
  FChannel.OnHostUnresponsive = [this] {
    if (OnHostUnresponsive) OnHostUnresponsive();
  };
}

TKxPPPlayer::~TKxPPPlayer() { FProgressTimer.SetEnabled(false); }

int32_t TKxPPPlayer::Send(std::string_view name, std::string_view value) { return FChannel.Send(name, value); }

int32_t TKxPPPlayer::OpenFile(const std::string& fileName, bool wait) {
  FFileName = fileName;
  std::error_code ec;
  // The error code overload does not throw: a path that cannot be checked counts as missing and
  // ends in OnOpenFile(false).
  if (fileName.empty() || !std::filesystem::exists(fileName, ec)) {
    DoOpenFailed(TOpenFailure::NoFile);
    return 0;
  }
  if (wait) {
    // Both flags fall when the host answers or is lost, so an earlier open or stop settles before
    // the new one starts. Without wait, a second open during a pending one returns 0 and raises no
    // event.
    PumpUntil([this] { return !FIsClosing && !FIsOpening; }, kOpenWaitMs);
    if (!OpenStillWanted()) return 0;
  } else if (FIsOpening) {
    return 0;
  }
  // Set before the send, since the answer may be handled inside it: set afterwards, the flag would
  // stay up for an open already finished and block the next one.
  FIsOpening = true;
  const int32_t result = Send(media::kOpenFile, fileName);
  if (result == 0) DoOpenFailed(TOpenFailure::NoHost);
  return result;
}

void TKxPPPlayer::CloseFile() {
  // Raised before the send for the same reason as FIsOpening: the host's closefile may arrive
  // before Send returns.
  FIsClosing = true;
  // Nothing is outstanding when the host never took the stop.
  if (Send(media::kStop, "") == 0) FIsClosing = false;
}

void TKxPPPlayer::TurnPlay() {
  // FEmerg means the host holds the file for want of data; going on from there takes restoreplay,
  // not the play toggle.
  if (FEmerg) {
    Resume();
    return;
  }
  Send(media::kPlay, "");
}

void TKxPPPlayer::TurnPause() { Send(media::kPause, ""); }

void TKxPPPlayer::Resume() {
  Send(media::kRestorePlay, "");
  // Taken as done without waiting for the host. Its later "1" finds both values already set and
  // raises no second event.
  ChangeEmerg(false);
  ChangeState(psPlaying);
}

void TKxPPPlayer::SetSoundDevice(const std::string& id) {
  // Kept, so a host started anew plays on the same device.
  soundDevice_ = id;
  Send(media::kSetSoundDevice, id);
}

void TKxPPPlayer::QuerySoundDevices() { Send(media::kGetSoundDevices, ""); }

void TKxPPPlayer::SetCaption(const std::string& text) {
  if (text == FCaption) return;
  FCaption = text;
  Send(media::kSetCaption, text);
}

bool TKxPPPlayer::SetInRange(int32_t& field, int32_t value, int32_t low, int32_t high, std::string_view command,
                             const std::function<void(int32_t)>& changed) {
  if (value < low || value > high) return false;
  // An unchanged value counts as success but sends nothing and raises no event. Only a value out
  // of range gives false, so true does not mean that a host received it.
  if (value == field) return true;
  field = value;
  Send(command, std::to_string(value));
  if (changed) changed(value);
  return true;
}

bool TKxPPPlayer::SetTranspose(int32_t semitones) {
  return SetInRange(FTranspose, semitones, kMinTranspose, kMaxTranspose, media::kSetTranspose, OnTransposeChanged);
}

bool TKxPPPlayer::SetTempo(int32_t percent) {
  return SetInRange(FTempo, percent, kMinTempo, kMaxTempo, media::kSetTempo, OnTempoChanged);
}

void TKxPPPlayer::SetProgress(int32_t value) {
  // FProgress is not touched here: it follows the position the host reports, so a seek that no
  // host took leaves it as it was.
  if (value != FProgress) Send(media::kSetPlayPos, std::to_string(value));
}

void TKxPPPlayer::SetVolume(int32_t value) {
  if (value == FVolume && !FUpdating) return;
  FVolume = value;
  Send(media::kSetVolume, std::to_string(value));
  // A new level also ends a mute. With 50 muted, setting 30 sends "30", then unmuting sends "30"
  // again and raises the mute event before the volume event.
  SetIsMute(false);
  DoVolumeChanged(value);
}

void TKxPPPlayer::SetIsMute(bool value) {
  if (value == FIsMute && !FUpdating) return;
  FIsMute = value;
  // Muting is level 0 at the host only; FVolume keeps the level to return to. At 50, mute sends
  // "0" and unmute sends "50".
  Send(media::kSetVolume, value ? std::string("0") : std::to_string(FVolume));
  DoMuteChanged(value);
}

void TKxPPPlayer::SetAudioStreamIndex(int32_t value) {
  if (value != FAudioStreamIndex) Send(media::kSetAudioTrack, std::to_string(value));
}

void TKxPPPlayer::SetAudioChannel(int32_t value) { Send(media::kSetAudioChannel, std::to_string(value)); }

void TKxPPPlayer::HandleAnswer(const TMediaRecord& answer) {
  const std::string& name = answer.Name;
  const std::string& value = answer.Value;
  if (name == media::kOpenFile) {
    if (value == "0") DoOpenFailed(TOpenFailure::Refused);
    if (value == "1") DoFileOpened();
    return;
  }
  // "1" can also be a plain number: a getvolume answer of 1 matches none of these names and goes
  // on to the number part below.
  if (value == "1") {
    if (name == media::kCloseFile) return DoFileClosed();
    if (name == media::kPlay || name == media::kPause) return DoPlayPause();
    if (name == media::kHalfBreak) return DoHalfBreak();
    if (name == media::kRestorePlay) return DoRestorePlay();
    if (name == media::kSetPlayPos) return DoPlayPosSet();
    if (name == media::kSetVolume) return DoVolumeSet();
  }
  if (name == media::kGetMediaInfo) {
    FMediaInfo = value;
    return;
  }
  if (name == media::kGetSoundDevices) {
    FSongdDevices = value;
    return;
  }
  // Reached by numeric answers only, as JSON values have returned above. Text that is no number,
  // and names not listed here, change nothing.
  const auto number = ParseInt32(value);
  if (!number) return;
  if (name == media::kGetPlayState) ChangeState(*number);
  else if (name == media::kGetPlayPos) ChangeProgress(*number);
  else if (name == media::kGetVolume) ChangeVolume(*number);
  else if (name == media::kGetDuration) ChangeDuration(*number);
  else if (name == media::kGetAudioTrack) {
    FAudioStreamCount = *number;
    DoAudioTracksKnown();
  }
}

void TKxPPPlayer::DoProgressTimer() { Send(media::kGetPlayPos, ""); }

void TKxPPPlayer::DoFileOpened() {
  FIsOpening = false;
  fileOpen_ = true;
  ChangeEmerg(false);
  // Sent again with each file, as "0" while muted, so the file starts at the level kept here.
  Send(media::kSetVolume, FIsMute ? std::string("0") : std::to_string(FVolume));
  Send(media::kGetPlayState, "");
  Send(media::kGetPlayPos, "");
  Send(media::kGetDuration, "");
  Send(media::kGetAudioTrack, "");
  FProgressTimer.SetEnabled(true);
  if (OnOpenFile) OnOpenFile(true);
}

void TKxPPPlayer::DoOpenFailed(TOpenFailure) {
  FIsOpening = false;
  fileOpen_ = false;
  // Written directly, not through ChangeState, so a failed open raises OnOpenFile(false) and no
  // state event.
  FState = psClosed;
  if (OnOpenFile) OnOpenFile(false);
}

void TKxPPPlayer::DoFileClosed() {
  FIsClosing = false;
  fileOpen_ = false;
  // Stops the position queries before the values are reset. The flags are already down by then, so
  // handlers of the events below see the file as closed.
  FProgressTimer.SetEnabled(false);
  ChangeState(psClosed);
  ChangeDuration(0);
  ChangeProgress(0);
  FAudioStreamCount = 0;
  FAudioStreamIndex = 0;
  FAudioChannel = 0;
  FMediaInfo.clear();
  if (OnCloseFile) OnCloseFile();
}

void TKxPPPlayer::DoHostLost() {
  // What the host had open or was opening went with it; no answer will come.
  const bool wasOpening = FIsOpening;
  const bool hadFile = FState != psClosed || fileOpen_ || FIsClosing;
  FIsOpening = false;
  // One ending is reported, not two: if a new open was pending while an old file was still open,
  // the host's loss counts as a close and OnOpenFile is not raised here.
  if (hadFile) {
    DoFileClosed();
  } else if (wasOpening) {
    DoOpenFailed(TOpenFailure::NoHost);
  }
}

void TKxPPPlayer::DoHalfBreak() {
  // Set before the state, so a handler of the pause can already tell a hold for data from a pause
  // by the user.
  ChangeEmerg(true);
  ChangeState(psPaused);
}

void TKxPPPlayer::DoRestorePlay() {
  ChangeEmerg(false);
  ChangeState(psPlaying);
}

void TKxPPPlayer::DoPlayPause() {
  // The answer says only that the toggle was done, so the new state is the opposite of the old.
  // When closed there is nothing to flip, and a late answer changes nothing.
  if (FState == psPlaying) {
    ChangeState(psPaused);
  } else if (FState == psPaused) {
    ChangeState(psPlaying);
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

void TKxPPPlayer::ChangeEmerg(bool value) {
  ChangeValue(FEmerg, value, [this] { DoEmergChanged(); });
}
void TKxPPPlayer::ChangeState(int32_t value) {
  ChangeValue(FState, value, [=, this] { DoStateChanged(value); });
}
void TKxPPPlayer::ChangeDuration(int32_t value) {
  ChangeValue(FDuration, value, [=, this] { DoDurationChanged(value); });
}
void TKxPPPlayer::ChangeProgress(int32_t value) {
  ChangeValue(FProgress, value, [=, this] { DoProgressChanged(value); });
}
void TKxPPPlayer::ChangeVolume(int32_t value) {
  ChangeValue(FVolume, value, [=, this] { DoVolumeChanged(value); });
}

}  // namespace korvela
