/*
 * Works out, without touching the display, which outputs a screen mode turns on, where they lie
 * and which CRTC drives each. The usable outputs are filtered first, then the mode's branch places
 * them around the built-in output or an anchor, and last come the desktop size and the CRTCs.
 * Failures are reported in the plan's result, which has to be read before the placements are used.
 */
#include "shell/screen_layout.h"

#include <algorithm>

#include "player/screen_backend.h"

namespace korvela {
namespace {

// Only the start of the name counts: "eDP-1" is a panel, "DP-1" is not.
bool IsPanelName(const std::string& name) {
  for (const char* prefix : {"eDP", "LVDS", "DSI"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

bool IsOn(const LayoutOutput& o) { return o.crtc != 0; }

// The mode an output shows when it goes on: the one it shows, else its preferred one.
LayoutMode ModeFor(const LayoutOutput& o) {
  if (IsOn(o)) return o.mode;
  return o.modes.empty() ? LayoutMode{} : o.modes.front();
}

// Without a panel name the first connected output takes the role, so smExternal turns that one
// off. Null comes back only for an empty list.
const LayoutOutput* BuiltIn(const std::vector<const LayoutOutput*>& connected) {
  for (const LayoutOutput* o : connected)
    if (IsPanelName(o->name)) return o;
  return connected.empty() ? nullptr : connected.front();
}

// The output the desktop is built around: the marked primary while it is on, else
// the first output that is on, else the built-in one.
const LayoutOutput* Anchor(const std::vector<const LayoutOutput*>& connected) {
  for (const LayoutOutput* o : connected)
    if (o->primary && IsOn(*o)) return o;
  for (const LayoutOutput* o : connected)
    if (IsOn(*o)) return o;
  return BuiltIn(connected);
}

// The primary's own mode when the output has it, else one of the same size, else
// the output's preferred mode.
LayoutMode CloneMode(const LayoutOutput& o, const LayoutMode& shown) {
  const LayoutMode* sameSize = nullptr;
  for (const LayoutMode& m : o.modes) {
    if (m.id == shown.id) return m;
    // The first mode of equal size is only remembered, because a later entry may still match the
    // id exactly.
    if (sameSize == nullptr && m.width == shown.width && m.height == shown.height) sameSize = &m;
  }
  if (sameSize != nullptr) return *sameSize;
  return o.modes.empty() ? ModeFor(o) : o.modes.front();
}

// CRTC 0 marks the placement as not yet served; AssignCrtcs fills it in.
LayoutPlacement On(const LayoutOutput& o, int x, int y, LayoutMode mode) { return {o.id, true, 0, x, y, mode}; }

// Gives each output that is on a CRTC: the one it has, else a free one it can use.
bool AssignCrtcs(const std::vector<LayoutOutput>& outputs, std::vector<LayoutPlacement>& placements) {
  std::vector<uint64_t> taken;
  // The result is dereferenced unchecked, so each placement must carry the id of an entry in
  // outputs.
  auto find = [&](uint64_t id) {
    return std::find_if(outputs.begin(), outputs.end(), [id](const LayoutOutput& o) { return o.id == id; });
  };
  // Current CRTCs are reserved in a pass of their own; otherwise an output going on could take one
  // that a later placement already uses.
  for (LayoutPlacement& p : placements)
    if (p.on && find(p.output)->crtc != 0) {
      p.crtc = find(p.output)->crtc;
      taken.push_back(p.crtc);
    }
  // Outputs that go off free their CRTCs; so do outputs that are not planned at all.
  for (LayoutPlacement& p : placements) {
    if (!p.on || p.crtc != 0) continue;
    for (uint64_t crtc : find(p.output)->crtcs) {
      // A CRTC is busy if an output holds it and no placement turns that output off. When
      // smInternal turns off an external output, the panel may take over its CRTC, but one held by
      // an output without a placement stays busy.
      const bool busyElsewhere = std::any_of(outputs.begin(), outputs.end(), [&](const LayoutOutput& o) {
        return o.crtc == crtc && std::none_of(placements.begin(), placements.end(),
                                              [&](const LayoutPlacement& q) { return q.output == o.id && !q.on; });
      });
      if (std::find(taken.begin(), taken.end(), crtc) == taken.end() && !busyElsewhere) {
        p.crtc = crtc;
        taken.push_back(crtc);
        break;
      }
    }
    if (p.crtc == 0) return false;
  }
  return true;
}

}  // namespace

LayoutPlan PlanScreenLayout(const std::vector<LayoutOutput>& outputs, int screenMode) {
  LayoutPlan plan;
  if (screenMode != smInternal && screenMode != smClone && screenMode != smExtend && screenMode != smExternal) {
    plan.result = smrBadMode;
    return plan;
  }
  std::vector<const LayoutOutput*> connected;
  // An output that is off needs at least one listed mode, so ModeFor has a real mode for each
  // entry kept here.
  for (const LayoutOutput& o : outputs)
    if (o.connected && (IsOn(o) || !o.modes.empty())) connected.push_back(&o);
  const LayoutOutput* builtIn = BuiltIn(connected);
  if (builtIn == nullptr) {
    plan.result = smrNoOutput;
    return plan;
  }
  auto off = [](const LayoutOutput& o) { return LayoutPlacement{o.id, false, 0, 0, 0, {}}; };

  switch (screenMode) {
    case smInternal:
      for (const LayoutOutput* o : connected)
        plan.placements.push_back(o == builtIn ? On(*o, 0, 0, ModeFor(*o)) : off(*o));
      plan.primary = builtIn->id;
      break;
    // All outputs share the origin, so the desktop takes the larger extent on each axis: 1920x1080
    // with 1280x1024 gives 1920x1080.
    case smClone: {
      const LayoutOutput* anchor = Anchor(connected);
      const LayoutMode shown = ModeFor(*anchor);
      for (const LayoutOutput* o : connected) {
        plan.placements.push_back(On(*o, 0, 0, o == anchor ? shown : CloneMode(*o, shown)));
      }
      break;
    }
    case smExtend: {
      const LayoutOutput* anchor = Anchor(connected);
      if (connected.size() < 2) {
        plan.result = smrNoOutput;
        return plan;
      }
      const int ax = IsOn(*anchor) ? anchor->x : 0, ay = IsOn(*anchor) ? anchor->y : 0;
      std::vector<const LayoutOutput*> toPlace;
      int right = 0;
      for (const LayoutOutput* o : connected) {
        // An output that is on at another origin than the anchor keeps its place. One that is off,
        // or mirrors the anchor's origin, is moved to the right.
        const bool stays = o == anchor ? true : IsOn(*o) && (o->x != ax || o->y != ay);
        if (!stays) {
          toPlace.push_back(o);
          continue;
        }
        const LayoutMode mode = ModeFor(*o);
        plan.placements.push_back(On(*o, o == anchor ? ax : o->x, o == anchor ? ay : o->y, mode));
        right = std::max(right, plan.placements.back().x + mode.width);
      }
      // With a 1920 wide anchor at x 0 and a mirrored 1280 wide output, the second goes to x 1920
      // and the desktop becomes 3200 wide.
      for (const LayoutOutput* o : toPlace) {
        const LayoutMode mode = ModeFor(*o);
        plan.placements.push_back(On(*o, right, ay, mode));
        right += mode.width;
      }
      break;
    }
    case smExternal: {
      int right = 0;
      for (const LayoutOutput* o : connected) {
        if (o == builtIn) {
          plan.placements.push_back(off(*o));
          continue;
        }
        const LayoutMode mode = ModeFor(*o);
        plan.placements.push_back(On(*o, right, 0, mode));
        // The first external output becomes primary; 0 means none chosen yet, which relies on
        // output ids being nonzero.
        if (plan.primary == 0) plan.primary = o->id;
        right += mode.width;
      }
      if (plan.primary == 0) {
        plan.result = smrNoOutput;
        return plan;
      }
      break;
    }
  }

  for (const LayoutPlacement& p : plan.placements)
    if (p.on) {
      plan.width = std::max(plan.width, p.x + p.mode.width);
      plan.height = std::max(plan.height, p.y + p.mode.height);
    }
  // A rejected plan still carries its placements and size, some placements perhaps without a CRTC.
  if (!AssignCrtcs(outputs, plan.placements)) plan.result = smrRejected;
  return plan;
}

}  // namespace korvela
