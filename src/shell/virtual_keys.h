#pragma once

#include <cstdint>

namespace korvela {

// Modifier code of a shortcut: Shift 1, Alt 2, Ctrl 4, summed.
int ModifierCode(bool shift, bool alt, bool ctrl);

// The Windows virtual-key code of a GDK key value taken without modifiers
// (letters, digits, F1-F12, arrows, keypad, editing keys, punctuation); 0 when
// the key has none.
int VirtualKeyFromKeyval(uint32_t keyval);

// Whether a key reaches the shortcut table: with the focus in an editable field
// and a modifier code other than Alt alone or Ctrl alone, only Enter and F1-F12 do.
bool KeyReachesShortcuts(int modifierCode, int virtualKey, bool focusInEditable);

}  // namespace korvela
