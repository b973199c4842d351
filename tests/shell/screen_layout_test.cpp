// Planning of the display topologies over described outputs (the X server's part
// is tested on a real server in the monitor tests).
#include "shell/screen_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/screen_backend.h"

namespace korvela {
namespace {

// Describe tells modes apart by their id, the first number, so the two Full HD modes need
// different ids although their sizes match.
constexpr LayoutMode kFullHd{1, 1920, 1080};
constexpr LayoutMode kHd{2, 1280, 720};
constexpr LayoutMode kOtherFullHd{3, 1920, 1080};  // same size, other timings

// Builds an output that is plugged in but still off. The order of `modes` matters: the extend
// cases expect an output that was off to start in the first one, so HDMI-1 with {kHd,
// kOtherFullHd} comes on at 1280x720.
LayoutOutput Output(uint64_t id, std::string name, std::vector<LayoutMode> modes,
                    std::vector<uint64_t> crtcs = {10, 11, 12}) {
  LayoutOutput o;
  o.id = id;
  o.name = std::move(name);
  o.connected = true;
  o.modes = std::move(modes);
  o.crtcs = std::move(crtcs);
  return o;
}

// Works on a copy, so the output passed in stays off and can serve other cases: dummy0 appears
// both off and, as primaryOn, running on CRTC 10. Nothing here checks that the CRTC or the mode is
// among those the output lists.
LayoutOutput On(LayoutOutput o, uint64_t crtc, int x, int y, LayoutMode mode, bool primary = false) {
  o.crtc = crtc;
  o.x = x;
  o.y = y;
  o.mode = mode;
  o.primary = primary;
  return o;
}

// Modes and CRTCs stay listed, so a case using this shows that the flag alone rules an output out.
LayoutOutput Unplugged(LayoutOutput o) {
  o.connected = false;
  return o;
}

// "name WxH+x+y@crtc" or "name off" per planned output, then the desktop size and
// the output marked primary.
std::string Describe(const LayoutPlan& plan, const std::vector<LayoutOutput>& outputs) {
  // A failed plan is compared by its result number alone; its placements and size are not looked
  // at.
  if (plan.result != smrOk) return "result " + std::to_string(plan.result);
  auto name = [&](uint64_t id) {
    for (const LayoutOutput& o : outputs)
      if (o.id == id) return o.name;
    // An id that is not in the list turns into "?", which no expected text contains, so the
    // comparison fails.
    return std::string("?");
  };
  std::string text;
  for (const LayoutPlacement& p : plan.placements) {
    text += name(p.output) + " ";
    // An apostrophe after the CRTC marks kOtherFullHd, as in "1920x1080+0+0@11'"; without it the
    // clone cases could not tell which of the two Full HD modes was picked.
    if (p.on)
      text += std::to_string(p.mode.width) + "x" + std::to_string(p.mode.height) + "+" + std::to_string(p.x) + "+" +
              std::to_string(p.y) + "@" + std::to_string(p.crtc) + (p.mode.id == kOtherFullHd.id ? "'" : "");
    else text += "off";
    text += "; ";
  }
  text += "desktop " + std::to_string(plan.width) + "x" + std::to_string(plan.height);
  // Zero means that the plan names no primary. The extend and clone cases expect that; the
  // successful internal and external ones expect a name.
  if (plan.primary != 0) text += "; primary " + name(plan.primary);
  return text;
}

// The whole text is compared, so the order of the placements counts too. With HDMI-1 on at
// 1280x720 and DUMMY0 off, extending lists HDMI-1 first at x 0 and DUMMY0 at x 1280 on the free
// CRTC 10. The desktop is then 1280 + 1920 = 3200 wide and as high as the taller output, 1080.
TEST(ScreenLayout, PlansEachTopology) {
  const LayoutOutput dummy0 = Output(1, "DUMMY0", {kFullHd, kHd});
  const LayoutOutput hdmi = Output(2, "HDMI-1", {kHd, kOtherFullHd});
  const LayoutOutput panel = Output(3, "eDP-1", {kHd});
  // It holds CRTC 10, so an HDMI-1 that can use only CRTC 10 cannot join it (result 4). In the
  // external case it goes off and HDMI-1 takes over CRTC 10.
  const LayoutOutput primaryOn = On(dummy0, 10, 0, 0, kFullHd, true);
  struct Case {
    const char* name;
    std::vector<LayoutOutput> outputs;
    int mode;
    const char* plan;
  } cases[] = {
      {"extend: an output that is off goes right of the primary",
       {primaryOn, hdmi},
       smExtend,
       "DUMMY0 1920x1080+0+0@10; HDMI-1 1280x720+1920+0@11; desktop 3200x1080"},
      {"extend: a clone of the primary moves aside in its mode",
       {primaryOn, On(hdmi, 11, 0, 0, kOtherFullHd)},
       smExtend,
       "DUMMY0 1920x1080+0+0@10; HDMI-1 1920x1080+1920+0@11'; desktop 3840x1080"},
      {"extend: an extended desktop stays",
       {primaryOn, On(hdmi, 11, 1920, 0, kHd)},
       smExtend,
       "DUMMY0 1920x1080+0+0@10; HDMI-1 1280x720+1920+0@11; desktop 3200x1080"},
      {"extend: the primary is off, the output that is on leads",
       {dummy0, On(hdmi, 11, 0, 0, kHd, true)},
       smExtend,
       "HDMI-1 1280x720+0+0@11; DUMMY0 1920x1080+1280+0@10; desktop 3200x1080"},
      {"extend: all off, the built-in output leads",
       {dummy0, hdmi},
       smExtend,
       "DUMMY0 1920x1080+0+0@10; HDMI-1 1280x720+1920+0@11; desktop 3200x1080"},
      {"extend: nothing else is plugged in", {primaryOn, Unplugged(hdmi)}, smExtend, "result 3"},
      {"extend: no CRTC left for the new output", {primaryOn, Output(2, "HDMI-1", {kHd}, {10})}, smExtend, "result 4"},
      {"internal: only the built-in output",
       {primaryOn, On(hdmi, 11, 1920, 0, kHd)},
       smInternal,
       "DUMMY0 1920x1080+0+0@10; HDMI-1 off; desktop 1920x1080; primary DUMMY0"},
      {"internal: a laptop panel is the built-in output",
       {primaryOn, hdmi, panel},
       smInternal,
       "DUMMY0 off; HDMI-1 off; eDP-1 1280x720+0+0@10; desktop 1280x720; primary eDP-1"},
      {"clone: the same size in the output's own mode",
       {primaryOn, hdmi},
       smClone,
       "DUMMY0 1920x1080+0+0@10; HDMI-1 1920x1080+0+0@11'; desktop 1920x1080"},
      {"clone: the primary's own mode when the output has it",
       {primaryOn, Output(2, "HDMI-1", {kHd, kFullHd})},
       smClone,
       "DUMMY0 1920x1080+0+0@10; HDMI-1 1920x1080+0+0@11; desktop 1920x1080"},
      {"clone: no such size, the output's preferred one",
       {primaryOn, panel},
       smClone,
       "DUMMY0 1920x1080+0+0@10; eDP-1 1280x720+0+0@11; desktop 1920x1080"},
      {"external: the built-in output off, the others from the corner",
       {primaryOn, hdmi, Output(4, "DP-1", {kFullHd})},
       smExternal,
       "DUMMY0 off; HDMI-1 1280x720+0+0@10; DP-1 1920x1080+1280+0@11; desktop 3200x1080; primary HDMI-1"},
      {"external: nothing external", {primaryOn, Unplugged(hdmi)}, smExternal, "result 3"},
      {"no output at all", {Unplugged(dummy0)}, smInternal, "result 3"},
      {"not a topology", {primaryOn, hdmi}, 3, "result 2"},
      {"not a topology either", {primaryOn, hdmi}, 0, "result 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Describe(PlanScreenLayout(c.outputs, c.mode), c.outputs), c.plan);
  }
}

}  // namespace
}  // namespace korvela
