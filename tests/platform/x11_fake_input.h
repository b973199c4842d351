#pragma once

namespace korvela::test {

// Input as a person's hand would give it, through XTest on a connection of its own
// to $DISPLAY; returns once the server has taken it.
void FakeKeyTap();                      // Shift pressed and released
void FakePointerMoveTo(int x, int y);   // the pointer moved to (x, y) of the screen
// The pointer's place on the screen, as the server has it.
void PointerAt(int& x, int& y);

}  // namespace korvela::test
