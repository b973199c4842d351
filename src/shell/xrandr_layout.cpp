/*
 * Switches the monitor layout of an X11 display through RandR and lists the monitors the server
 * reports. For a switch, the server's outputs, modes and CRTCs are copied into plain layout
 * structs, PlanScreenLayout turns that snapshot into a plan, and Apply carries the plan out with
 * the server grabbed. The RandR calls run inside a GDK error trap, so a protocol error becomes a
 * result code or an empty list instead of ending the program.
 */
#include "shell/xrandr_layout.h"

#include <algorithm>
#include <string>

#include "platform/debug_log.h"
#include "shell/screen_layout.h"

// Last: the X11 headers' macros clash with ordinary names.
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

namespace korvela {
namespace {

// The result points into `res`, so it is valid only until the resources are freed.
const XRRModeInfo* FindMode(const XRRScreenResources* res, RRMode id) {
  for (int i = 0; i < res->nmode; ++i)
    if (res->modes[i].id == id) return &res->modes[i];
  return nullptr;
}

// A mode missing from the resource list keeps its id but gets the size 0 x 0.
LayoutMode ModeOf(const XRRScreenResources* res, RRMode id) {
  const XRRModeInfo* m = FindMode(res, id);
  return m == nullptr ? LayoutMode{id, 0, 0} : LayoutMode{id, static_cast<int>(m->width), static_cast<int>(m->height)};
}

// Outputs whose info cannot be read are left out. Position, current mode and CRTC are filled in
// only for an output whose CRTC has a mode set; otherwise they keep the struct's defaults.
std::vector<LayoutOutput> ReadOutputs(Display* dpy, XRRScreenResources* res, RROutput primary) {
  std::vector<LayoutOutput> outputs;
  for (int i = 0; i < res->noutput; ++i) {
    XRROutputInfo* info = XRRGetOutputInfo(dpy, res, res->outputs[i]);
    if (info == nullptr) continue;
    LayoutOutput o;
    o.id = res->outputs[i];
    o.name.assign(info->name, static_cast<size_t>(info->nameLen));
    o.connected = info->connection == RR_Connected;
    o.primary = res->outputs[i] == primary;
    for (int m = 0; m < info->nmode; ++m) o.modes.push_back(ModeOf(res, info->modes[m]));
    for (int c = 0; c < info->ncrtc; ++c) o.crtcs.push_back(info->crtcs[c]);
    if (info->crtc != 0) {
      if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(dpy, res, info->crtc); crtc != nullptr) {
        if (crtc->mode != 0) {
          o.crtc = info->crtc;
          o.x = crtc->x;
          o.y = crtc->y;
          o.mode = ModeOf(res, crtc->mode);
        }
        XRRFreeCrtcInfo(crtc);
      }
    }
    XRRFreeOutputInfo(info);
    outputs.push_back(std::move(o));
  }
  return outputs;
}

const LayoutPlacement* PlacementOnCrtc(const LayoutPlan& plan, RRCrtc crtc) {
  for (const LayoutPlacement& p : plan.placements)
    if (p.on && p.crtc == crtc) return &p;
  return nullptr;
}

// An output the plan doesn't mention is not planned off, which lets Apply leave its CRTC alone.
bool PlannedOff(const LayoutPlan& plan, RROutput output) {
  return std::any_of(plan.placements.begin(), plan.placements.end(),
                     [&](const LayoutPlacement& p) { return p.output == output && !p.on; });
}

// Whether the CRTC shows exactly this placement now.
bool Shows(const XRRCrtcInfo* crtc, const LayoutPlacement& p) {
  // The output count is tested before outputs[0] is read, as a CRTC that is off has no outputs. A
  // CRTC that mirrors to two outputs never matches.
  return crtc->mode == p.mode.id && crtc->x == p.x && crtc->y == p.y && crtc->noutput == 1 &&
         crtc->outputs[0] == p.output;
}

// The order matters: CRTCs off, desktop resized, CRTCs on. RandR refuses a desktop size that cuts
// into an active CRTC, and a CRTC that reaches beyond the desktop.
int Apply(Display* dpy, Window root, XRRScreenResources* res, const LayoutPlan& plan) {
  int minW = 0, minH = 0, maxW = 0, maxH = 0;
  XRRGetScreenSizeRange(dpy, root, &minW, &minH, &maxW, &maxH);
  // A plan smaller than the server's minimum is enlarged to it; one above the maximum is rejected
  // before anything has changed.
  const int width = std::max(plan.width, minW), height = std::max(plan.height, minH);
  if (width > maxW || height > maxH) return smrRejected;

  // CRTCs that change, or would fall outside the new desktop, go off first.
  for (int i = 0; i < res->ncrtc; ++i) {
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(dpy, res, res->crtcs[i]);
    if (crtc == nullptr) continue;
    if (crtc->mode != 0) {
      const LayoutPlacement* p = PlacementOnCrtc(plan, res->crtcs[i]);
      bool change = p != nullptr ? !Shows(crtc, *p) : false;
      for (int o = 0; o < crtc->noutput && p == nullptr; ++o) change = change || PlannedOff(plan, crtc->outputs[o]);
      // For example, a CRTC at x 1920 that is 1920 wide ends at 3840, so it lies outside a new
      // desktop 1920 wide.
      const bool outside =
          crtc->x + static_cast<int>(crtc->width) > width || crtc->y + static_cast<int>(crtc->height) > height;
      if (change || outside) {
        const Status s = XRRSetCrtcConfig(dpy, res, res->crtcs[i], CurrentTime, 0, 0, 0, RR_Rotate_0, nullptr, 0);
        if (s != RRSetConfigSuccess) {
          XRRFreeCrtcInfo(crtc);
          return smrRejected;
        }
      }
    }
    XRRFreeCrtcInfo(crtc);
  }

  // The desktop's size as the server has it now (Xlib's copy may lag behind).
  Window unusedRoot = 0;
  int unusedX = 0, unusedY = 0;
  unsigned currentW = 0, currentH = 0, unusedBorder = 0, unusedDepth = 0;
  XGetGeometry(dpy, root, &unusedRoot, &unusedX, &unusedY, &currentW, &currentH, &unusedBorder, &unusedDepth);
  if (width != static_cast<int>(currentW) || height != static_cast<int>(currentH)) {
    // Keep the desktop's dots per inch.
    const Screen* screen = DefaultScreenOfDisplay(dpy);
    // Without a known physical size, 96 dots per inch is assumed: 1920 pixels give 508 mm, and
    // 1080 give 285.75, rounded to 286.
    const double mmPerPixel = WidthOfScreen(screen) > 0 && WidthMMOfScreen(screen) > 0
                                  ? double(WidthMMOfScreen(screen)) / WidthOfScreen(screen)
                                  : 25.4 / 96;
    XRRSetScreenSize(dpy, root, width, height, static_cast<int>(width * mmPerPixel + 0.5),
                     static_cast<int>(height * mmPerPixel + 0.5));
  }

  for (const LayoutPlacement& p : plan.placements) {
    if (!p.on) continue;
    // Read again because the first pass may have turned this CRTC off; one that still shows its
    // placement is skipped and keeps its picture undisturbed.
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(dpy, res, p.crtc);
    const bool same = crtc != nullptr && Shows(crtc, p);
    if (crtc != nullptr) XRRFreeCrtcInfo(crtc);
    if (same) continue;
    RROutput output = p.output;
    const Status s = XRRSetCrtcConfig(dpy, res, p.crtc, CurrentTime, p.x, p.y, p.mode.id, RR_Rotate_0, &output, 1);
    if (s != RRSetConfigSuccess) return smrRejected;
  }
  if (plan.primary != 0) XRRSetOutputPrimary(dpy, root, plan.primary);
  return smrOk;
}

}  // namespace

int ApplyScreenMode(GdkDisplay* display, int screenMode) {
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return smrNoSystem;
  Display* dpy = gdk_x11_display_get_xdisplay(display);
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  // Version 1.3 becomes 103 and passes, 1.2 becomes 102 and does not; the primary output request
  // below came with 1.3.
  if (!XRRQueryExtension(dpy, &eventBase, &errorBase) || !XRRQueryVersion(dpy, &major, &minor) ||
      major * 100 + minor < 103)
    return smrNoSystem;
  const Window root = DefaultRootWindow(dpy);

  gdk_x11_display_error_trap_push(display);
  // Probes the outputs, so a monitor plugged in just now counts as connected.
  XRRScreenResources* res = XRRGetScreenResources(dpy, root);
  if (res == nullptr) {
    gdk_x11_display_error_trap_pop_ignored(display);
    return smrNoSystem;
  }
  const LayoutPlan plan = PlanScreenLayout(ReadOutputs(dpy, res, XRRGetOutputPrimary(dpy, root)), screenMode);
  int result = plan.result;
  if (result == smrOk) {
    // Nobody else changes the layout half-way, and nobody sees it half-done.
    XGrabServer(dpy);
    result = Apply(dpy, root, res, plan);
    XUngrabServer(dpy);
  }
  XRRFreeScreenResources(res);
  // Sends the ungrab and waits until the server has handled everything, so that late errors still
  // fall inside the trap.
  XSync(dpy, False);
  const int error = gdk_x11_display_error_trap_pop(display);
  // XRRSetScreenSize returns no status, so its failure shows up only here.
  if (result == smrOk && error != 0) result = smrRejected;
  // A desktop with nothing to switch is no error worth a line; a refusal is.
  if (result == smrRejected)
    DebugLog("Error.SetMultiMonitor: the X server refused topology " + std::to_string(screenMode));
  return result;
}

std::vector<TRect> ServerMonitors(GdkDisplay* display) {
  std::vector<TRect> list;
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return list;
  Display* dpy = gdk_x11_display_get_xdisplay(display);
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(dpy, &eventBase, &errorBase) || !XRRQueryVersion(dpy, &major, &minor) ||
      major * 100 + minor < 105)
    return list;
  gdk_x11_display_error_trap_push(display);
  int count = 0;
  // True asks for active monitors only. This request needs RandR 1.5, hence the 105 above.
  XRRMonitorInfo* monitors = XRRGetMonitors(dpy, DefaultRootWindow(dpy), True, &count);
  for (int i = 0; i < count; ++i)
    list.push_back(RectOfSize(monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height));
  if (monitors != nullptr) XRRFreeMonitors(monitors);
  gdk_x11_display_error_trap_pop_ignored(display);
  return list;
}

}  // namespace korvela
