/*
 * Maps GDK key values to virtual-key codes, packs the modifier state into one number, and decides
 * from both whether a key press goes to the shortcuts while the user is typing in a field.
 */
#include "shell/virtual_keys.h"

#include <gdk/gdkkeysyms.h>

#include <unordered_map>

namespace korvela {

// Each modifier has its own bit, so sums are unambiguous: Shift with Ctrl gives 5, Alt alone gives
// 2.
int ModifierCode(bool shift, bool alt, bool ctrl) { return (shift ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0); }

int VirtualKeyFromKeyval(uint32_t keyval) {
  // Both letter cases give the capital's code, so Shift and Caps Lock do not change the key: c and
  // C are both 67.
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return static_cast<int>('A' + (keyval - GDK_KEY_a));
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return static_cast<int>('A' + (keyval - GDK_KEY_A));
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return static_cast<int>('0' + (keyval - GDK_KEY_0));
  // The function keys run on from 112, so F5 gives 116 and F24 gives 135.
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return static_cast<int>(112 + (keyval - GDK_KEY_F1));
  // Keypad digits get 96 to 105, apart from the main row's 48 to 57. With Num Lock off the keypad
  // sends other key values, which the table maps to the navigation keys' codes.
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return static_cast<int>(96 + (keyval - GDK_KEY_KP_0));
  static const std::unordered_map<uint32_t, int> kKeys{
      {GDK_KEY_BackSpace, 8},      {GDK_KEY_Tab, 9},           {GDK_KEY_ISO_Left_Tab, 9},  {GDK_KEY_Clear, 12},
      {GDK_KEY_Return, 13},        {GDK_KEY_KP_Enter, 13},     {GDK_KEY_Shift_L, 16},      {GDK_KEY_Shift_R, 16},
      {GDK_KEY_Control_L, 17},     {GDK_KEY_Control_R, 17},    {GDK_KEY_Alt_L, 18},        {GDK_KEY_Alt_R, 18},
      {GDK_KEY_Pause, 19},         {GDK_KEY_Caps_Lock, 20},    {GDK_KEY_Escape, 27},       {GDK_KEY_space, 32},
      {GDK_KEY_KP_Space, 32},      {GDK_KEY_Page_Up, 33},      {GDK_KEY_Page_Down, 34},    {GDK_KEY_End, 35},
      {GDK_KEY_Home, 36},          {GDK_KEY_Left, 37},         {GDK_KEY_Up, 38},           {GDK_KEY_Right, 39},
      {GDK_KEY_Down, 40},          {GDK_KEY_Print, 44},        {GDK_KEY_Insert, 45},       {GDK_KEY_Delete, 46},
      {GDK_KEY_KP_Page_Up, 33},    {GDK_KEY_KP_Page_Down, 34}, {GDK_KEY_KP_End, 35},       {GDK_KEY_KP_Home, 36},
      {GDK_KEY_KP_Left, 37},       {GDK_KEY_KP_Up, 38},        {GDK_KEY_KP_Right, 39},     {GDK_KEY_KP_Down, 40},
      {GDK_KEY_KP_Insert, 45},     {GDK_KEY_KP_Delete, 46},    {GDK_KEY_KP_Begin, 12},     {GDK_KEY_Super_L, 91},
      {GDK_KEY_Super_R, 92},       {GDK_KEY_Menu, 93},         {GDK_KEY_KP_Multiply, 106}, {GDK_KEY_KP_Add, 107},
      {GDK_KEY_KP_Separator, 108}, {GDK_KEY_KP_Subtract, 109}, {GDK_KEY_KP_Decimal, 110},  {GDK_KEY_KP_Divide, 111},
      {GDK_KEY_Num_Lock, 144},     {GDK_KEY_Scroll_Lock, 145}, {GDK_KEY_semicolon, 186},   {GDK_KEY_equal, 187},
      {GDK_KEY_comma, 188},        {GDK_KEY_minus, 189},       {GDK_KEY_period, 190},      {GDK_KEY_slash, 191},
      {GDK_KEY_grave, 192},        {GDK_KEY_bracketleft, 219}, {GDK_KEY_backslash, 220},   {GDK_KEY_bracketright, 221},
      {GDK_KEY_apostrophe, 222},
  };
  const auto it = kKeys.find(keyval);
  // 0 stands for a key without a code here.
  return it == kKeys.end() ? 0 : it->second;
}

bool KeyReachesShortcuts(int modifierCode, int virtualKey, bool focusInEditable) {
  // Outside a text field every key passes. Inside one, the test is for exactly Alt or exactly
  // Ctrl, so Ctrl with Shift, which is 5, falls through to the check on the key itself.
  if (!focusInEditable || modifierCode == 2 || modifierCode == 4) return true;
  // Enter and F1 to F12 type no text into a field, so they pass with any modifiers; F13, code 124,
  // does not.
  return virtualKey == 13 || (virtualKey >= 112 && virtualKey <= 123);
}

}  // namespace korvela
