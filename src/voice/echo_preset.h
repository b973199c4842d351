#pragma once

#include <optional>
#include <string_view>

namespace korvela {

// The echo a singer hears on the voice, as in a KTV room.
enum class TEchoPreset { Off, Room, Hall, Stage };

// What the echo and reverb elements are set to for a preset, at full amount.
struct TEchoShape {
  double delayMs = 0;        // the slap-back echo's delay
  double echoIntensity = 0;  // its loudness, 0..1
  double echoFeedback = 0;   // how much of it echoes again, 0..1
  double roomSize = 0;       // the reverb's room, 0..1
  double damping = 0;        // how fast the reverb's highs fade, 0..1
  double reverbLevel = 0;    // the reverb's wet share, 0..1
};

TEchoShape EchoShape(TEchoPreset preset);
// The preset's name in settings and page calls: "off", "room", "hall", "stage".
std::string_view EchoPresetName(TEchoPreset preset);
std::optional<TEchoPreset> EchoPresetNamed(std::string_view name);

}  // namespace korvela
