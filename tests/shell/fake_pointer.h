#pragma once

namespace korvela::test {

// Moves the display's real pointer to (x, y) and, with a button, presses or
// releases it there (XTest), as a person's hand would.
void FakePointerEvent(int x, int y, int button, bool down);

// Moves the pointer by (dx, dy) as a mouse does (relative motion, XTest).
void FakeRelativeMotion(int dx, int dy);

struct PointerPoint {
  int x = 0, y = 0;
};
// Where the pointer is on the desktop, as the X server says.
PointerPoint PointerPosition();

}  // namespace korvela::test
