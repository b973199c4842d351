#include "voice/voice.h"

#include <algorithm>

#include "platform/debug_log.h"

namespace korvela {

TVoice::TVoice() : settings_(ReadVoiceSettings()) {}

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
  engine.OnInputFellBack = [this](const std::string& failed) {
    // The choice stays saved: the device is used again once it is back.
    const std::string name = NameOf(failed).empty() ? lastInputName_ : NameOf(failed);
    if (OnNotice) OnNotice("inputFellBack", name.empty() ? failed : name);
  };
  engine.OnInputDevicesChanged = [this] {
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

std::string TVoice::NameOf(const std::string& id) const {
  if (engine_ == nullptr) return {};
  const auto& list = engine_->InputDevices();
  const auto it = std::find_if(list.begin(), list.end(), [&](const TInputDevice& d) { return d.id == id; });
  return it != list.end() ? it->name : std::string();
}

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

void TVoice::FollowSongOutput(const std::string& mediaDevice) {
  output_ = PulseSinkOf(mediaDevice);
  if (engine_ != nullptr) engine_->SetOutputDevice(output_);
}

}  // namespace korvela
