/*
 * Checks that the idle time grows while a display is left alone and falls once a key or pointer
 * event is faked on it. One virtual display serves the whole suite, so the idle time carries over
 * between cases and each compares with its own first reading. Without a display, zero is expected.
 */
#include "platform/x11_input_idle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "support/virtual_display.h"
#include "support/x11_fake_input.h"

namespace korvela {
namespace {

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class X11InputIdle : public testing::Test {
 protected:
  static void SetUpTestSuite() { display_ = new test::VirtualDisplay(); }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }
  static test::VirtualDisplay* display_;
};
test::VirtualDisplay* X11InputIdle::display_ = nullptr;

TEST_F(X11InputIdle, GrowsWithoutInputAndDropsAfterIt) {
  const auto idle = NewX11InputIdle();
  const struct Case {
    const char* what;
    std::function<void()> input;
  } cases[] = {
      {"key", [] { test::FakeKeyTap(); }},
      {"pointer motion", [] { test::FakePointerMoveTo(400, 300); }},
      {"more pointer motion", [] { test::FakePointerMoveTo(1200, 700); }},
  };
  for (const Case& c : cases) {
    const uint32_t before = idle->IdleMs();
    Sleep(1200);
    const uint32_t untouched = idle->IdleMs();
    // From a first reading of 40 ms this needs 1040; the 1200 ms sleep leaves 200 to spare.
    EXPECT_GE(untouched, before + 1000) << c.what;
    c.input();
    EXPECT_LT(idle->IdleMs(), 500u) << c.what << " (was " << untouched << " ms)";
  }
  // The last case's target is expected here, so reordering the cases would change it.
  int x = 0, y = 0;
  test::PointerAt(x, y);
  EXPECT_EQ(x, 1200);  // the motion was real input, not ignored
  EXPECT_EQ(y, 700);
}

TEST_F(X11InputIdle, WithoutADisplayTheIdleTimeIsZero) {
  const auto idle = NewX11InputIdle(":" + std::to_string(display_->number() + 1000));
  EXPECT_EQ(idle->IdleMs(), 0u);
}

}  // namespace
}  // namespace korvela
