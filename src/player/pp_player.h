#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/timer_thread.h"
#include "player/key_and_tempo.h"
#include "player/media_channel.h"
#include "player/media_names.h"

namespace korvela {

// The player's mirror of the media host: open file, play state, position,
// length, volume, mute and audio tracks. Every command is one record sent to the
// host; the host's answers come back on the main thread and update the fields,
// raising the changed-events only when a value changes. Main thread only.
class TKxPPPlayer {
 public:
  explicit TKxPPPlayer(std::filesystem::path hostEndpoint = MediaHostEndpoint());
  virtual ~TKxPPPlayer();
  TKxPPPlayer(const TKxPPPlayer&) = delete;
  TKxPPPlayer& operator=(const TKxPPPlayer&) = delete;

  static constexpr uint32_t kOpenWaitMs = 2000;
  static constexpr uint32_t kProgressIntervalMs = 200;

  // Operations; each returns the send result where it has one (0 = failed).
  int32_t OpenFile(const std::string& fileName, bool wait);
  void CloseFile();
  void TurnPlay();
  void TurnPause();
  void Resume();
  void SetSoundDevice(const std::string& id);
  // Asks the host for its sound devices; the answer fills SongdDevices. Done by
  // itself whenever the host is found.
  void QuerySoundDevices();
  // The text the host draws over the picture ("\n" between lines; "" for none).
  // Sent only when it changes, and again to a host that was started anew.
  void SetCaption(const std::string& text);
  const std::string& Caption() const { return FCaption; }
  // The key in semitones (kMinTranspose..kMaxTranspose) and the speed in percent
  // (kMinTempo..kMaxTempo, the pitch kept) of what plays and of the files opened
  // after, until changed. False, and nothing sent, for a value out of range.
  bool SetTranspose(int32_t semitones);
  int32_t Transpose() const { return FTranspose; }
  bool SetTempo(int32_t percent);
  int32_t Tempo() const { return FTempo; }
  void BeginUpdate() { FUpdating = true; }
  void EndUpdate() { FUpdating = false; }

  const std::string& FileName() const { return FFileName; }
  bool IsOpening() const { return FIsOpening; }
  // A file is open: from the host's yes to an open until its close. The play
  // state follows a moment later, with the host's answer to the state query.
  bool FileOpen() const { return fileOpen_; }
  // Nothing is open, opening or playing.
  bool Idle() const { return FState == psClosed && !fileOpen_ && !FIsOpening; }
  bool IsClosing() const { return FIsClosing; }
  // Held for data: the host's "halfbreak" until the player resumes.
  bool Emerg() const { return FEmerg; }
  // A TPlayState; a plain number where it goes on to the page and the service.
  int32_t State() const { return FState; }
  int32_t Duration() const { return FDuration; }
  int32_t Progress() const { return FProgress; }
  void SetProgress(int32_t value);
  int32_t Volume() const { return FVolume; }
  void SetVolume(int32_t value);
  bool IsMute() const { return FIsMute; }
  void SetIsMute(bool value);
  int32_t AudioStreamCount() const { return FAudioStreamCount; }
  int32_t AudioStreamIndex() const { return FAudioStreamIndex; }
  void SetAudioStreamIndex(int32_t value);
  int32_t AudioChannel() const { return FAudioChannel; }
  void SetAudioChannel(int32_t value);
  const std::string& MediaInfo() const { return FMediaInfo; }
  // JSON array of {"Id", "Name"}: the host's sound devices, for the page.
  const std::string& SongdDevices() const { return FSongdDevices; }
  bool Updating() const { return FUpdating; }
  bool HostConnected() const { return FChannel.Connected(); }

  // Events (single handler slots, raised only when set).
  std::function<void(bool result)> OnOpenFile;
  std::function<void()> OnCloseFile;
  std::function<void()> OnEmergChanged;
  std::function<void(int32_t state)> OnStateChanged;
  std::function<void(int32_t duration)> OnDurationChanged;
  std::function<void(int32_t progress)> OnProgressChanged;
  std::function<void(int32_t volume)> OnVolumeChanged;
  std::function<void(bool isMute)> OnMuteChanged;
  std::function<void(int32_t semitones)> OnTransposeChanged;
  std::function<void(int32_t percent)> OnTempoChanged;
  // The host stopped taking commands: whoever runs it should end it (it is then
  // started anew, and DoHostLost has closed what it had open).
  std::function<void()> OnHostUnresponsive;

 protected:
  // Reactions to the host's answers and event raisers, overridable by the players above.
  virtual void DoProgressTimer();
  virtual void DoFileOpened();
  // Why an open did not happen: no file to open yet, no host took the command, or
  // the host refused the file.
  enum class TOpenFailure { NoFile, NoHost, Refused };
  virtual void DoOpenFailed(TOpenFailure why);
  virtual void DoFileClosed();
  virtual void DoHalfBreak();
  // The host ended (or was ended) with a file open or opening: that file is closed,
  // or its open failed, as if the host had answered so.
  virtual void DoHostLost();
  virtual void DoRestorePlay();
  virtual void DoPlayPause();
  virtual void DoPlayPosSet() {}
  // The open file's audio tracks are known (AudioStreamCount; 0: one track).
  virtual void DoAudioTracksKnown() {}
  virtual void DoVolumeSet() {}
  virtual void DoEmergChanged();
  virtual void DoStateChanged(int32_t state);
  virtual void DoDurationChanged(int32_t duration);
  virtual void DoProgressChanged(int32_t progress);
  virtual void DoVolumeChanged(int32_t volume);
  virtual void DoMuteChanged(bool isMute);
  // Asked after an open has waited for the previous close (the main loop ran
  // meanwhile): false drops the open without a word.
  virtual bool OpenStillWanted() { return true; }

  int32_t Send(std::string_view name, std::string_view value);
  // Stores a value within [low, high], sends it as `command` and raises `changed`
  // when it differs; false, and nothing sent, outside the range.
  bool SetInRange(int32_t& field, int32_t value, int32_t low, int32_t high, std::string_view command,
                  const std::function<void(int32_t)>& changed);
  void HandleAnswer(const TMediaRecord& answer);

  // Store a value and raise its changed-event when it differs.
  void ChangeEmerg(bool value);
  void ChangeState(int32_t value);
  void ChangeDuration(int32_t value);
  void ChangeProgress(int32_t value);
  void ChangeVolume(int32_t value);

  std::string FFileName;
  bool FIsOpening = false;
  bool FIsClosing = false;
  bool FEmerg = false;
  int32_t FState = psClosed;
  int32_t FDuration = 0;
  int32_t FProgress = 0;
  int32_t FVolume = 50;
  bool FIsMute = false;
  int32_t FAudioStreamCount = 0;
  int32_t FAudioStreamIndex = 0;
  int32_t FAudioChannel = 0;
  std::string FMediaInfo;
  std::string FSongdDevices;
  std::string FCaption;
  std::string soundDevice_;
  bool fileOpen_ = false;
  int32_t FTranspose = 0;
  int32_t FTempo = kNormalTempo;
  bool FUpdating = false;

 private:
  TMediaChannel FChannel;       // the answer endpoint
  TTimerThread FProgressTimer;  // after the channel: stopped before it goes
};

}  // namespace korvela
