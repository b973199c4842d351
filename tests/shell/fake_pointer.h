#pragma once

namespace korvela::test {

// Moves the display's real pointer to (x, y) and, with a button, presses or
// releases it there (XTest), as a person's hand would.
void FakePointerEvent(int x, int y, int button, bool down);

}  // namespace korvela::test
