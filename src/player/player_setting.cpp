/*
 * Loads the player's settings once, at construction, and derives the volume limits from them.
 * Volume values are kept as stored and only bounded when the two methods at the end use them.
 */
#include "player/player_setting.h"

#include <algorithm>

#include "state/app_setting.h"

namespace korvela {

TKxPlayerSetting::TKxPlayerSetting(const std::string& settingFile) {
  TLumAppSetting store(settingFile);
  VolumeAdjust = store.GetAsInteger("VolumeAdjust", VolumeAdjust);
  VolumeMax = store.GetAsInteger("VolumeMax", VolumeMax);
  StartOnRun = store.GetAsBoolean("StartOnRun", StartOnRun);
  VolumeOnRun = store.GetAsInteger("VolumeOnRun", VolumeOnRun);
  MuteOnRun = store.GetAsBoolean("MuteOnRun", MuteOnRun);
  VoiceOnRun = store.GetAsBoolean("VoiceOnRun", VoiceOnRun);
  FscEnter = store.GetAsInteger("FscEnter", FscEnter);
  FscWait = store.GetAsInteger("FscWait", FscWait);
  FscExit = store.GetAsInteger("FscExit", FscExit);
  Scene = store.GetAsInteger("Scene", Scene);
  if (Scene != 1 && Scene != 2) Scene = 1;
}

int32_t TKxPlayerSetting::EffectiveVolumeMax() const { return std::clamp(VolumeMax, 0, 100); }

// Whole-number division drops the rest: a maximum of 100 in 30 steps gives 3, and a stored maximum
// of 250 counts as 100 first.
int32_t TKxPlayerSetting::VolumeStep() const { return EffectiveVolumeMax() / (VolumeAdjust > 0 ? VolumeAdjust : 10); }

}  // namespace korvela
