/*
 * Ties the saved voice settings, the microphone engine and the recorder to the course of a song.
 * Setters store a choice and pass it on only if the engine exists; Engine() applies all stored
 * choices when it is first built. Recording has two switches: the saved default, and the current
 * one, which returns to the default when a song ends. Song events start and end the files, and
 * TellRecord reports the resulting state.
 */
#include "voice/voice.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>

#include <glib.h>

#include "platform/debug_log.h"
#include "platform/folders.h"

namespace korvela {

// record_ is set from settings_, which works because settings_ is declared before it in the class.
TVoice::TVoice() : settings_(ReadVoiceSettings()), record_(settings_.recordByDefault) {
  recorder_.OnError = [this](const std::string& why) {
    if (OnNotice) OnNotice("recordFailed", why);
    TellRecord();
  };
  // Recording by default: the plugins load a little after the start, not in the
  // first second of the first song nor in the launch.
  if (record_) {
    // The callback captures nothing: the timer is never cancelled and may fire after this object
    // is gone.
    g_timeout_add_seconds(
        3,
        [](gpointer) -> gboolean {
          TRecorder::Prepare();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }
}

TVoice::~TVoice() {
  // Whoever listened may be gone by now.
  OnNotice = nullptr;
  OnRecordChanged = nullptr;
  OnRecordingFileChanged = nullptr;
  if (recorder_.Recording()) EndRecording(false);
}

void TVoice::TellRecord() {
  if (OnRecordChanged) OnRecordChanged(record_, recorder_.Recording());
  if (OnRecordingFileChanged) {
    OnRecordingFileChanged(recorder_.Recording() ? recorder_.File().filename().string() : std::string());
  }
}

// TellRecord comes last because BeginRecording turns record_ off again when it fails, and
// listeners must hear the final state.
void TVoice::SetRecord(bool on) {
  record_ = on;
  if (on) TRecorder::Prepare();
  if (on && song_ && !recorder_.Recording()) BeginRecording();
  if (!on && recorder_.Recording()) EndRecording(false);
  TellRecord();
}

// During a song the current switch is left alone, and SongEnded applies the new default
// afterwards.
void TVoice::SetRecordByDefault(bool on) {
  settings_.recordByDefault = on;
  SaveVoiceSettings(settings_);
  // Between songs the next one follows the new default at once.
  if (!song_ && record_ != on) {
    record_ = on;
    TellRecord();
  }
  // The plugins load now rather than in the first second of the next song.
  if (on) TRecorder::Prepare();
}

// A song still being recorded counts as left early. song_ must be set before BeginRecording, which
// reads it without a check.
void TVoice::SongStarted(const TRecordingInfo& song) {
  if (recorder_.Recording()) EndRecording(false);
  song_ = song;
  if (record_) BeginRecording();
  TellRecord();
}

void TVoice::SongPaused(bool paused) { recorder_.SetPaused(paused); }

// Without a song this does nothing, so a repeated call cannot reset a choice made for the next
// song.
void TVoice::SongEnded(bool reachedEnd) {
  if (!song_) return;
  if (recorder_.Recording()) EndRecording(reachedEnd);
  song_.reset();
  record_ = settings_.recordByDefault;
  TellRecord();
}

// Needs song_ to be set. Each failure turns record_ off and sends a notice; telling the new state
// is left to the caller.
void TVoice::BeginRecording() {
  const std::filesystem::path folder = RecordingsFolder();
  // The music folder is the user's to share: readable, as a file manager would make it.
  if (!MakeFolders(folder, 0755) || ::access(folder.c_str(), W_OK) != 0) {
    DebugLog("recording: the folder " + folder.string() + " cannot be written");
    record_ = false;
    if (OnNotice) OnNotice("recordFailed", folder.string());
    return;
  }
  TRecordingSources sources;
  // PulseAudio names a sink's monitor source after the sink with ".monitor" added. With no known
  // sink the default monitor stays.
  if (!output_.empty()) sources.room = output_ + ".monitor";
  // Without monitoring a mixer plays the voice, and the room's output never has it.
  if (MicOn() && !settings_.monitoring) {
    sources.voice = InputInUse().empty() ? "@DEFAULT_SOURCE@" : InputInUse();
    // The setting runs from 0 to 100 and the recorder takes a factor, so 80 becomes 0.8.
    sources.voiceVolume = settings_.micVolume / 100.0;
  }
  std::string error;
  if (!recorder_.Start(folder / RecordingFileName(*song_, std::time(nullptr)), *song_, sources, error)) {
    record_ = false;
    if (OnNotice) OnNotice("recordFailed", error);
  }
}

// The length is the pipeline's running time, so it is read before Stop. A song left at 29 seconds
// is removed and one left at 30 is kept, while a 12-second song that reached its end is kept too.
void TVoice::EndRecording(bool songEnded) {
  const bool keep = songEnded || recorder_.Seconds() >= kRecordingKeptAfter;
  const std::filesystem::path saved = recorder_.Stop(keep);
  if (!saved.empty() && OnNotice) OnNotice("recordingSaved", saved.filename().string());
}

// engine_ is assigned before the rest because NameOf looks there. The settings go in before the
// callbacks are attached, so applying them reports nothing to listeners.
TVoiceEngine& TVoice::Engine() {
  if (engine_ != nullptr) return *engine_;
  engine_ = std::make_unique<TVoiceEngine>();
  TVoiceEngine& engine = *engine_;
  engine.SetMicVolume(settings_.micVolume);
  engine.SetEcho(settings_.echo, settings_.echoAmount);
  engine.SetMonitoring(settings_.monitoring);
  engine.SetInputDevice(settings_.inputDevice);
  engine.SetOutputDevice(output_);
  lastInputName_ = NameOf(settings_.inputDevice);
  engine.OnLevel = [this](int level) {
    if (OnLevel) OnLevel(level);
  };
  // A device that failed may already be off the list, so its last known name is used, and its id
  // when there is none.
  engine.OnInputFellBack = [this](const std::string& failed) {
    // The choice stays saved: the device is used again once it is back.
    const std::string name = NameOf(failed).empty() ? lastInputName_ : NameOf(failed);
    if (OnNotice) OnNotice("inputFellBack", name.empty() ? failed : name);
  };
  engine.OnInputDevicesChanged = [this] {
    // Remembered while the device is still listed, for the notice above.
    if (const std::string name = NameOf(engine_->InputDevice()); !name.empty()) lastInputName_ = name;
    // A remembered input that comes back is taken again.
    if (!settings_.inputDevice.empty() && engine_->InputDevice().empty() && !NameOf(settings_.inputDevice).empty()) {
      engine_->SetInputDevice(settings_.inputDevice);
    }
    if (OnInputDevicesChanged) OnInputDevicesChanged();
  };
  engine.OnError = [this](const std::string& why) {
    if (OnNotice) OnNotice("micFailed", why);
    if (OnMicChanged) OnMicChanged(engine_->MicOn());
  };
  return engine;
}

// Empty both for an unknown id and while there is no engine. Callers use that as the test for
// whether a device is present.
std::string TVoice::NameOf(const std::string& id) const {
  if (engine_ == nullptr) return {};
  const auto& list = engine_->InputDevices();
  const auto it = std::find_if(list.begin(), list.end(), [&](const TInputDevice& d) { return d.id == id; });
  return it != list.end() ? it->name : std::string();
}

// Switching off what never started succeeds without building the engine. Listeners are told only
// if the state really changed.
bool TVoice::SetMic(bool on) {
  if (!on && engine_ == nullptr) return true;
  TVoiceEngine& engine = Engine();
  const bool was = engine.MicOn();
  const bool ok = engine.SetMic(on);
  if (engine.MicOn() != was && OnMicChanged) OnMicChanged(engine.MicOn());
  return ok;
}

bool TVoice::SetMicVolume(int volume) {
  if (volume < 0 || volume > 100) return false;
  settings_.micVolume = volume;
  if (engine_ != nullptr) engine_->SetMicVolume(volume);
  SaveVoiceSettings(settings_);
  return true;
}

bool TVoice::SetEcho(const std::string& preset, int amount) {
  // Both values are checked before either is stored, so a bad amount does not leave a new preset
  // behind.
  const auto echo = EchoPresetNamed(preset);
  if (!echo || amount < 0 || amount > 100) return false;
  settings_.echo = *echo;
  settings_.echoAmount = amount;
  if (engine_ != nullptr) engine_->SetEcho(*echo, amount);
  SaveVoiceSettings(settings_);
  return true;
}

void TVoice::SetMonitoring(bool on) {
  settings_.monitoring = on;
  if (engine_ != nullptr) engine_->SetMonitoring(on);
  SaveVoiceSettings(settings_);
}

bool TVoice::SetInputDevice(const std::string& id) {
  Engine();  // the list to check against
  if (!id.empty() && NameOf(id).empty()) return false;
  settings_.inputDevice = id;
  lastInputName_ = NameOf(id);
  SaveVoiceSettings(settings_);
  engine_->SetInputDevice(id);
  return true;
}

// Stored even without an engine, since Engine() and BeginRecording read it later. A recording
// under way keeps the source it started with.
void TVoice::FollowSongOutput(const std::string& mediaDevice) {
  output_ = PulseSinkOf(mediaDevice);
  if (engine_ != nullptr) engine_->SetOutputDevice(output_);
}

}  // namespace korvela
