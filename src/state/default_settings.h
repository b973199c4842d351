#pragma once

#include <string_view>

namespace korvela {

// Every setting key with its default; the JSON kind of each value fixes the key's
// type for bulk reads. Written to a new settings file once.
inline constexpr std::string_view kDefaultSettingsJson =
    R"({"AutoLogin":true,"Scene":1,"BackPlay":true,"PlayPanel":0,"VolumeAdjust":10,"VolumeMax":100,)"
    R"("VolumeStep":1,"StartOnRun":true,"VolumeOnRun":50,"MuteOnRun":false,"VoiceOnRun":true,)"
    R"("SavePlayOrders":true,"ExitPwd":"","ShortcutPlay":32,"ShortcutReplay":116,"ShortcutPrevious":4038,)"
    R"("ShortcutNext":4040,"ShortcutVolumeAdd":114,"ShortcutVolumeDec":115,"ShortcutLove":113,)"
    R"("ShortcutRecord":106,"ShortcutVoice":111,"FscWait":60,"FscEnter":0,"FscExit":0,"Debug":false})";

// The shortcut keys read into the shortcut table; the values only stand in for
// keys missing from the settings file. The key and speed steps come last, on
// F6 to F9, which nothing else uses, and the microphone on F10.
inline constexpr std::string_view kShortcutTemplateJson =
    R"({"ShortcutPlay":32,"ShortcutReplay":4082,"ShortcutPrevious":4038,"ShortcutNext":4040,)"
    R"("ShortcutVolumeAdd":107,"ShortcutVolumeDec":109,"ShortcutLove":113,"ShortcutRecord":106,)"
    R"("ShortcutVoice":111,"ShortcutKeyDown":117,"ShortcutKeyUp":118,"ShortcutTempoDown":119,)"
    R"("ShortcutTempoUp":120,"ShortcutMic":121})";

// A shortcut code is the modifier mask times 1000 plus the key code.
inline constexpr int kShortcutShift = 1;
inline constexpr int kShortcutAlt = 2;
inline constexpr int kShortcutCtrl = 4;
constexpr int ShortcutCode(int modifiers, int keyCode) { return modifiers * 1000 + keyCode; }

}  // namespace korvela
