/*
 * Maps each echo preset to its effect settings and its text name, and finds a preset by name
 * through the same name table, so each spelling is written once.
 */
#include "voice/echo_preset.h"

namespace korvela {

TEchoShape EchoShape(TEchoPreset preset) {
  switch (preset) {
    case TEchoPreset::Off: return {};
    case TEchoPreset::Room:
      return {.delayMs = 45,
              .echoIntensity = 0.12,
              .echoFeedback = 0.10,
              .roomSize = 0.35,
              .damping = 0.6,
              .reverbLevel = 0.18};
    case TEchoPreset::Hall:
      return {.delayMs = 110,
              .echoIntensity = 0.35,
              .echoFeedback = 0.45,
              .roomSize = 0.85,
              .damping = 0.35,
              .reverbLevel = 0.40};
    case TEchoPreset::Stage:
      return {.delayMs = 220,
              .echoIntensity = 0.45,
              .echoFeedback = 0.30,
              .roomSize = 0.65,
              .damping = 0.45,
              .reverbLevel = 0.30};
  }
  // Only a value outside the enum gets here; it yields the all-zero shape, the same as Off.
  return {};
}

std::string_view EchoPresetName(TEchoPreset preset) {
  switch (preset) {
    case TEchoPreset::Off: return "off";
    case TEchoPreset::Room: return "room";
    case TEchoPreset::Hall: return "hall";
    case TEchoPreset::Stage: return "stage";
  }
  return "off";
}

std::optional<TEchoPreset> EchoPresetNamed(std::string_view name) {
  // A new preset must be added here too, or its name is never found. Matching is exact: "hall"
  // gives Hall, "Hall" gives nullopt.
  for (auto p : {TEchoPreset::Off, TEchoPreset::Room, TEchoPreset::Hall, TEchoPreset::Stage}) {
    if (EchoPresetName(p) == name) return p;
  }
  return std::nullopt;
}

}  // namespace korvela
