// Kept apart: the X11 headers' macros clash with GoogleTest's names.
#include "support/x11_fake_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace korvela::test {
namespace {

// Opens $DISPLAY for the length of one call and closes it on every way out, also on an early
// `return false`. The senders below sync before that, so the server has handled their events by
// then.
class Connection {
 public:
  Connection() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) throw std::runtime_error("no X display");
  }
  ~Connection() { XCloseDisplay(display_); }
  Display* get() const { return display_; }

 private:
  Display* display_;
};

// A hand's pace between the events of one gesture; the receiving toolkit tells
// clicks, drags and key repeats apart by time.
void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The key and whether Shift is needed for a keysym, or key 0 when the map lacks it.
std::pair<KeyCode, bool> KeyFor(Display* display, KeySym sym) {
  const KeyCode code = XKeysymToKeycode(display, sym);
  if (code == 0) return {0, false};
  // Level 0 is the unshifted one: on a US map `?` shares its key with `/`, level 0 gives `/`, and
  // so Shift is needed.
  return {code, XkbKeycodeToKeysym(display, code, 0, 0) != sym};
}

// Modifiers go down in order and come up in reverse: with ctrl and shift held, ctrl is released
// last. The events go out in one burst, with no pause between them.
void Tap(Display* display, KeyCode key, const std::vector<KeyCode>& held) {
  for (KeyCode m : held) XTestFakeKeyEvent(display, m, True, CurrentTime);
  XTestFakeKeyEvent(display, key, True, CurrentTime);
  XTestFakeKeyEvent(display, key, False, CurrentTime);
  for (auto m = held.rbegin(); m != held.rend(); ++m) XTestFakeKeyEvent(display, *m, False, CurrentTime);
  XSync(display, False);
}

}  // namespace

void FakeKeyTap() {
  Connection x;
  const KeyCode shift = XKeysymToKeycode(x.get(), XK_Shift_L);
  XTestFakeKeyEvent(x.get(), shift, True, CurrentTime);
  XTestFakeKeyEvent(x.get(), shift, False, CurrentTime);
  XSync(x.get(), False);
}

void FakePointerMoveTo(int x, int y) {
  Connection c;
  // Screen -1 stands for the one the pointer is on.
  XTestFakeMotionEvent(c.get(), -1, x, y, CurrentTime);
  XSync(c.get(), False);
}

void PointerAt(int& x, int& y) {
  Connection c;
  Window root, child;
  int wx, wy;
  unsigned mask;
  // The query waits for the server's reply, so it needs no sync; only the root window coordinates
  // are kept.
  XQueryPointer(c.get(), DefaultRootWindow(c.get()), &root, &child, &x, &y, &wx, &wy, &mask);
}

void FakeClick(int x, int y) {
  Connection c;
  // The move first and on its own, so that the page sees the pointer enter and
  // hover before the press.
  XTestFakeMotionEvent(c.get(), -1, x, y, CurrentTime);
  XSync(c.get(), False);
  Pause(50);
  XTestFakeButtonEvent(c.get(), 1, True, CurrentTime);
  XSync(c.get(), False);
  Pause(30);
  XTestFakeButtonEvent(c.get(), 1, False, CurrentTime);
  XSync(c.get(), False);
}

void FakeWheel(int x, int y, int notches) {
  Connection c;
  XTestFakeMotionEvent(c.get(), -1, x, y, CurrentTime);
  XSync(c.get(), False);
  Pause(50);
  // X reports the wheel as buttons 4 (up) and 5 (down), one press and release a notch.
  const unsigned button = notches < 0 ? 4 : 5;
  for (int i = 0; i < std::abs(notches); ++i) {
    XTestFakeButtonEvent(c.get(), button, True, CurrentTime);
    XTestFakeButtonEvent(c.get(), button, False, CurrentTime);
    XSync(c.get(), False);
    Pause(30);
  }
}

std::chrono::steady_clock::time_point FakeDoubleClick(int x, int y) {
  Connection c;
  XTestFakeMotionEvent(c.get(), -1, x, y, CurrentTime);
  XSync(c.get(), False);
  Pause(50);
  for (int click = 0; click < 2; ++click) {
    // The second press thus follows the first by about 90 ms: 30 held, 60 released.
    if (click == 1) Pause(60);
    XTestFakeButtonEvent(c.get(), 1, True, CurrentTime);
    XSync(c.get(), False);
    Pause(30);
    // Leaves with the button still down, so that the time is read just before the release that
    // ends the double click.
    if (click == 1) break;
    XTestFakeButtonEvent(c.get(), 1, False, CurrentTime);
    XSync(c.get(), False);
  }
  const auto letGo = std::chrono::steady_clock::now();
  XTestFakeButtonEvent(c.get(), 1, False, CurrentTime);
  XSync(c.get(), False);
  return letGo;
}

void FakeDrag(int fromX, int fromY, int toX, int toY, int steps) {
  Connection c;
  XTestFakeMotionEvent(c.get(), -1, fromX, fromY, CurrentTime);
  XSync(c.get(), False);
  Pause(50);
  XTestFakeButtonEvent(c.get(), 1, True, CurrentTime);
  XSync(c.get(), False);
  Pause(80);
  for (int i = 1; i <= steps; ++i) {
    // Multiplying before dividing keeps rounding errors from adding up: 0 to 100 in 16 steps gives
    // 6, 12, 18 and at last exactly 100. With `steps` 0 the loop is skipped and the motion after
    // it covers the whole way.
    XTestFakeMotionEvent(c.get(), -1, fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps,
                         CurrentTime);
    XSync(c.get(), False);
    Pause(40);
  }
  // A last motion on the spot: drop targets take the place of the latest one.
  XTestFakeMotionEvent(c.get(), -1, toX, toY, CurrentTime);
  XSync(c.get(), False);
  // Leaves the target time to handle the last motion before the drop.
  Pause(150);
  XTestFakeButtonEvent(c.get(), 1, False, CurrentTime);
  XSync(c.get(), False);
}

bool FakeType(const std::string& text) {
  Connection c;
  const KeyCode shift = XKeysymToKeycode(c.get(), XK_Shift_L);
  // Every key is looked up before the first is pressed, so a missing one leaves nothing typed.
  std::vector<std::pair<KeyCode, bool>> keys;
  for (const unsigned char ch : text) {
    // Latin-1 characters have keysyms of the same value; "\n" is Return.
    const KeySym sym = ch == '\n' ? XK_Return : static_cast<KeySym>(ch);
    // In UTF-8 these bytes are parts of longer characters, and would be typed one by one as
    // unrelated Latin-1 letters.
    if (ch >= 0x80) return false;
    const auto key = KeyFor(c.get(), sym);
    if (key.first == 0) return false;
    keys.push_back(key);
  }
  for (const auto& [code, shifted] : keys) {
    Tap(c.get(), code, shifted ? std::vector<KeyCode>{shift} : std::vector<KeyCode>{});
    Pause(30);
  }
  return true;
}

bool FakeKeys(const std::string& combination) {
  Connection c;
  std::vector<std::string> names;
  // Splits at each plus: `ctrl+f` gives `ctrl` and `f`. At least one name is always added, so
  // `back()` below is valid; a trailing plus leaves an empty last name, which is refused as an
  // unknown keysym.
  for (size_t from = 0;;) {
    const size_t plus = combination.find('+', from);
    names.push_back(combination.substr(from, plus == std::string::npos ? std::string::npos : plus - from));
    if (plus == std::string::npos) break;
    from = plus + 1;
  }
  std::vector<KeyCode> held;
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    const std::string& m = names[i];
    const KeySym sym = m == "ctrl" ? XK_Control_L : m == "alt" ? XK_Alt_L : m == "shift" ? XK_Shift_L : NoSymbol;
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(c.get(), sym);
    if (code == 0) return false;
    held.push_back(code);
  }
  const KeySym sym = XStringToKeysym(names.back().c_str());
  if (sym == NoSymbol) return false;
  const auto [code, shifted] = KeyFor(c.get(), sym);
  if (code == 0) return false;
  // On a US map `question` alone thus brings its own Shift.
  if (shifted) held.push_back(XKeysymToKeycode(c.get(), XK_Shift_L));
  Tap(c.get(), code, held);
  return true;
}

}  // namespace korvela::test
