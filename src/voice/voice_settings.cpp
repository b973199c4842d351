/*
 * Carries the microphone choices between TVoiceSettings and the settings store, and cuts the sink
 * name out of a media device id. Reading and saving must use the same keys.
 */
#include "voice/voice_settings.h"

#include <algorithm>

#include "state/app_setting.h"

namespace korvela {

TVoiceSettings ReadVoiceSettings() {
  TVoiceSettings s;
  TLumAppSetting store;
  const int volume = store.GetAsInteger("MicVolume", s.micVolume);
  // A stored 150 is ignored rather than clamped, so the default 80 stays.
  if (volume >= 0 && volume <= 100) s.micVolume = volume;
  if (auto echo = EchoPresetNamed(store.GetAsString("MicEcho", std::string(EchoPresetName(s.echo))))) s.echo = *echo;
  const int amount = store.GetAsInteger("MicEchoAmount", s.echoAmount);
  if (amount >= 0 && amount <= 100) s.echoAmount = amount;
  s.monitoring = store.GetAsBoolean("MicMonitoring", s.monitoring);
  s.inputDevice = store.GetAsString("MicInput", "");
  s.recordByDefault = store.GetAsBoolean("MicRecord", s.recordByDefault);
  return s;
}

bool SaveVoiceSettings(const TVoiceSettings& s) {
  TLumAppSetting store;
  // The chain stops at the first write that reports failure; later keys are not tried.
  return store.SetAsInteger("MicVolume", s.micVolume) &&
         store.SetAsString("MicEcho", std::string(EchoPresetName(s.echo))) &&
         store.SetAsInteger("MicEchoAmount", s.echoAmount) && store.SetAsBoolean("MicMonitoring", s.monitoring) &&
         store.SetAsString("MicInput", s.inputDevice) && store.SetAsBoolean("MicRecord", s.recordByDefault);
}

std::string PulseSinkOf(const std::string& mediaDevice) {
  constexpr std::string_view kPulse = "pulse/";
  // "pulse/usb" gives "usb"; an id without the prefix gives "".
  return mediaDevice.starts_with(kPulse) ? mediaDevice.substr(kPulse.size()) : std::string();
}

}  // namespace korvela
