#pragma once

#include <cstdint>
#include <string>

namespace korvela {

// What the player reads from the settings store when it is made.
class TKxPlayerSetting {
 public:
  // Reads every key from the store `settingFile` ("" is the program's own); a
  // key that is missing or unreadable keeps its default.
  explicit TKxPlayerSetting(const std::string& settingFile = "");
  TKxPlayerSetting(const TKxPlayerSetting&) = default;

  int32_t VolumeAdjust = 10;  // steps from 0 to the maximum
  int32_t VolumeMax = 100;
  bool StartOnRun = true;
  int32_t VolumeOnRun = 50;
  bool MuteOnRun = false;
  bool VoiceOnRun = true;
  int32_t FscEnter = 0;
  int32_t FscWait = 60;  // seconds
  int32_t FscExit = 0;
  int32_t Scene = 1;  // 1 home, 2 KTV; any other stored value starts as 1

  // The highest level the step operations reach: the host plays nothing louder than 100.
  int32_t EffectiveVolumeMax() const;
  // One volume step; a step count of 0 or less counts as the default 10.
  int32_t VolumeStep() const;
};

}  // namespace korvela
