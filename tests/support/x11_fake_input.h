#pragma once

#include <chrono>
#include <string>

namespace korvela::test {

// Input as a person's hand would give it, through XTest on a connection of its own
// to $DISPLAY; each returns once the server has taken it. Coordinates are device
// pixels of the screen.
void FakeKeyTap();                     // Shift pressed and released
void FakePointerMoveTo(int x, int y);  // the pointer moved to (x, y) of the screen
// The pointer's place on the screen, as the server has it.
void PointerAt(int& x, int& y);

// The first button pressed and released at (x, y).
void FakeClick(int x, int y);
// Two such clicks, quick enough to be a double click; the moment the second
// release was sent (the page hears the double click when the button is let go).
std::chrono::steady_clock::time_point FakeDoubleClick(int x, int y);
// The first button pressed at the first place, the pointer moved to the second in
// `steps` motions a little apart in time (as a hand drags, so that drag thresholds
// and drag-over handlers see a path), and released there.
void FakeDrag(int fromX, int fromY, int toX, int toY, int steps = 16);
// Keys pressed for each character of `text` (Shift where the keyboard map has the
// character on its shifted level); false, typing nothing, when the map lacks one.
bool FakeType(const std::string& text);
// One key with modifiers, named as X keysyms joined by "+": "slash", "Escape",
// "Return", "ctrl+f", "alt+2", "shift+Return" ("ctrl", "alt", "shift" stand for the
// left modifier keys). False, pressing nothing, when a name is unknown.
bool FakeKeys(const std::string& combination);
// The mouse wheel turned `notches` towards the user (down the page; negative: up)
// with the pointer at (x, y).
void FakeWheel(int x, int y, int notches);

}  // namespace korvela::test
