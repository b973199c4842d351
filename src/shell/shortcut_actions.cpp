/*
 * Turns a shortcut name into one call on the player by scanning a fixed table of name and function
 * pairs, and reports whether a row matched.
 */
#include "shell/shortcut_actions.h"

#include <array>
#include <utility>

#include "player/inet_player.h"

namespace korvela {

// The result says only that the name has an action, not that the player changed. Key and tempo
// steps are relative, so each press reads the current value and sets its neighbour.
bool PerformShortcut(const std::string& shortcutName, TInetPlayer& player) {
  using Action = void (*)(TInetPlayer&);
  // A step past the end of a range does nothing.
  static constexpr std::array<std::pair<const char*, Action>, 12> kActions{{
      {"ShortcutPlay", [](TInetPlayer& p) { p.TurnPlay(); }},
      {"ShortcutReplay", [](TInetPlayer& p) { p.RePlay(); }},
      {"ShortcutPrevious", [](TInetPlayer& p) { p.PlayPrevious(); }},
      {"ShortcutNext", [](TInetPlayer& p) { p.PlayNext(); }},
      {"ShortcutVolumeAdd", [](TInetPlayer& p) { p.VolumeAdd(); }},
      {"ShortcutVolumeDec", [](TInetPlayer& p) { p.VolumeDec(); }},
      {"ShortcutVoice", [](TInetPlayer& p) { p.TurnVoice(); }},
      {"ShortcutRecord", [](TInetPlayer& p) { p.TurnRecord(); }},
      {"ShortcutKeyDown", [](TInetPlayer& p) { p.SetSongTranspose(p.Transpose() - 1); }},
      {"ShortcutKeyUp", [](TInetPlayer& p) { p.SetSongTranspose(p.Transpose() + 1); }},
      {"ShortcutTempoDown", [](TInetPlayer& p) { p.SetTempo(p.Tempo() - kTempoStep); }},
      {"ShortcutTempoUp", [](TInetPlayer& p) { p.SetTempo(p.Tempo() + kTempoStep); }},
  }};
  for (const auto& [name, action] : kActions) {
    // This compares characters, not pointers, and it is exact: "shortcutplay" matches no row.
    if (shortcutName != name) continue;
    action(player);
    return true;
  }
  return false;
}

}  // namespace korvela
