#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "voice/recorder.h"
#include "voice/voice_engine.h"
#include "voice/voice_settings.h"

namespace korvela {

// The microphone as the program offers it: the voice engine with the user's saved
// choices, each change saved at once, and what the pages need to hear about. The
// engine (GStreamer, the sound server's device list) starts on first use, not with
// the program: a start that never touches the microphone pays nothing for it.
// Main thread only.
class TVoice {
 public:
  TVoice();
  // A song recorded as the program closes counts as left there.
  ~TVoice();

  // False when the mic could not be opened (OnNotice has said why).
  bool SetMic(bool on);
  bool TurnMic() { return SetMic(!MicOn()); }
  bool MicOn() const { return engine_ != nullptr && engine_->MicOn(); }

  // Each false, and nothing changed, for a value out of range or unknown.
  bool SetMicVolume(int volume);
  bool SetEcho(const std::string& preset, int amount);
  void SetMonitoring(bool on);
  // "" is the system's default; otherwise one of InputDevices().
  bool SetInputDevice(const std::string& id);
  // The media host's sound device ("pulse/<sink>", "auto"): the voice goes where the song goes.
  void FollowSongOutput(const std::string& mediaDevice);

  // Recording: on for the song that plays, or for the next one when none does. When a
  // song ends it goes back to the default. A song's recording is kept when the song
  // ends, or when it is left after kRecordingKeptAfter seconds; a shorter one goes.
  static constexpr double kRecordingKeptAfter = 30;
  void SetRecord(bool on);
  bool RecordOn() const { return record_; }
  bool Recording() const { return recorder_.Recording(); }
  void SetRecordByDefault(bool on);
  // The song's course, as the player tells it.
  void SongStarted(const TRecordingInfo& song);
  void SongPaused(bool paused);
  void SongEnded(bool reachedEnd);

  const TVoiceSettings& Settings() const { return settings_; }
  // The input in use ("" while on the default after its chosen one failed).
  std::string InputInUse() const { return engine_ != nullptr ? engine_->InputDevice() : settings_.inputDevice; }
  // Starts the engine to learn them.
  const std::vector<TInputDevice>& InputDevices() { return Engine().InputDevices(); }

  std::function<void(bool on)> OnMicChanged;
  std::function<void(int level)> OnLevel;
  std::function<void()> OnInputDevicesChanged;
  // Something the user should read: "inputFellBack" with the device's name, or
  // "micFailed" with the reason.
  // "recordFailed" with the reason, and "recordingSaved" with the file's name, too.
  std::function<void(const std::string& kind, const std::string& detail)> OnNotice;
  // Whether recording is on, and whether a file is being written now.
  std::function<void(bool on, bool recording)> OnRecordChanged;
  // The file being written now, by its name ("" when none is).
  std::function<void(const std::string& fileName)> OnRecordingFileChanged;

 private:
  std::string NameOf(const std::string& id) const;
  TVoiceEngine& Engine();
  void BeginRecording();
  void EndRecording(bool songEnded);
  void TellRecord();

  std::unique_ptr<TVoiceEngine> engine_;
  std::string output_;
  TVoiceSettings settings_;
  std::string lastInputName_;
  TRecorder recorder_;
  bool record_ = false;
  std::optional<TRecordingInfo> song_;  // the song that plays
};

}  // namespace korvela
