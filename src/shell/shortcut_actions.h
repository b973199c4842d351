#pragma once

#include <string>

namespace korvela {

class TInetPlayer;

// Performs the player action of a shortcut name ("ShortcutPlay", "ShortcutNext",
// ...). False for a name without an action, such as "ShortcutLove".
bool PerformShortcut(const std::string& shortcutName, TInetPlayer& player);

}  // namespace korvela
