#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvela {

// The display server's outputs, reduced to what a topology change needs. Ids are
// the server's (XRandR output, mode and CRTC ids).
struct LayoutMode {
  uint64_t id = 0;
  int width = 0, height = 0;
};

struct LayoutOutput {
  uint64_t id = 0;
  std::string name;
  bool connected = false;
  bool primary = false;
  uint64_t crtc = 0;              // the CRTC showing it; 0 when it is off
  int x = 0, y = 0;               // while on
  LayoutMode mode;                // while on
  std::vector<LayoutMode> modes;  // what it can show, preferred first
  std::vector<uint64_t> crtcs;    // the CRTCs that can drive it
};

// Where each connected output goes.
struct LayoutPlacement {
  uint64_t output = 0;
  bool on = false;
  uint64_t crtc = 0;
  int x = 0, y = 0;
  LayoutMode mode;
};

struct LayoutPlan {
  int result = 0;  // a TScreenModeResult; the rest is meaningful only when 0
  std::vector<LayoutPlacement> placements;
  uint64_t primary = 0;       // the output to mark primary; 0 leaves the mark as it is
  int width = 0, height = 0;  // the desktop that holds every output that is on
};

// Plans a display topology (1 built-in only, 2 clone, 4 extend, 8 external only):
// - the built-in output is the first connected one named like a laptop panel
//   (eDP, LVDS, DSI), else the first connected one;
// - 1: only the built-in output on, at the top-left corner, and marked primary;
// - 2: every connected output on at the top-left corner, in the primary's mode
//   or one of the same size (else its own preferred mode);
// - 4: the primary output and the outputs placed apart from it stay; every other
//   connected output (off, or showing the primary's corner) goes on in its mode or
//   preferred mode, one after another to the right of the desktop, level with the
//   primary's top;
// - 8: the built-in output off, the others on side by side from the top-left
//   corner, the first of them marked primary.
// An output that goes on takes a free CRTC it can use. The desktop starts at the
// top-left corner of the outputs that are on.
LayoutPlan PlanScreenLayout(const std::vector<LayoutOutput>& outputs, int screenMode);

}  // namespace korvela
