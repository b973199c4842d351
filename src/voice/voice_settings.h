#pragma once

#include <string>

#include "voice/echo_preset.h"

namespace korvela {

// What the user chose for the microphone, kept in the settings file. The mic
// itself starts off each time: the program never opens it unasked.
struct TVoiceSettings {
  int micVolume = 80;                    // "MicVolume", 0..100
  TEchoPreset echo = TEchoPreset::Room;  // "MicEcho": "off", "room", "hall", "stage"
  int echoAmount = 50;                   // "MicEchoAmount", 0..100
  bool monitoring = true;                // "MicMonitoring"
  std::string inputDevice;               // "MicInput": "" for the system's default
  bool recordByDefault = false;          // "MicRecord": each song starts with recording on
};

// A value out of range or unknown reads as its default.
TVoiceSettings ReadVoiceSettings();
bool SaveVoiceSettings(const TVoiceSettings& settings);

// The sound server's sink behind the media host's device id ("pulse/<sink>"); "" (the
// server's default) for "auto" and for ids of other sound systems.
std::string PulseSinkOf(const std::string& mediaDevice);

}  // namespace korvela
