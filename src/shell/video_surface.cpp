/*
 * Keeps one X window over either the page's video rectangle or a host widget. Signals from the
 * watched widgets, a new page rectangle, a change of host and the idle timer lead to Place, which
 * works out parent and rectangle afresh and ends in Show or Hide. Park takes the window out of a
 * toplevel that is going, since X destroys child windows with their parent. The fields parent_,
 * placed_ and mapped_ mirror the last requests sent to the X server, so they must change together
 * with those requests.
 */
#include "shell/video_surface.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include "platform/debug_log.h"

namespace korvela {
namespace {

// Longer than the close and open between two songs, short enough to feel prompt.
constexpr unsigned kIdleGraceMs = 2000;

// X requests on a window that may just have gone must not end the program
// (GDK's handler aborts on an error nobody expected).
class TErrorTrap {
 public:
  // X errors arrive later than the requests that cause them. GDK matches them to the trap by
  // request number, so the pop needs no wait for the server.
  explicit TErrorTrap(GdkDisplay* display) : display_(display) { gdk_x11_display_error_trap_push(display_); }
  ~TErrorTrap() { gdk_x11_display_error_trap_pop_ignored(display_); }

 private:
  GdkDisplay* display_;
};

}  // namespace

TVideoSurface::TVideoSurface(WebKitWebView* mainView) : view_(mainView) {
  GdkDisplay* gdkDisplay = gtk_widget_get_display(GTK_WIDGET(view_));
  if (!GDK_IS_X11_DISPLAY(gdkDisplay)) {
    // The window id stays 0 here, and Place, Hide, Park and the destructor test it before they
    // make any X call.
    DebugLog("TVideoSurface: the display is not X11; videos play without picture");
  } else {
    gdkDisplay_ = gdkDisplay;
    display_ = gdk_x11_display_get_xdisplay(gdkDisplay);
    root_ = DefaultRootWindow(display_);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display_, DefaultScreen(display_));
    attributes.border_pixel = 0;
    TErrorTrap trap(gdkDisplay);
    // The size is 1 by 1 because X refuses a window of zero width or height. It stays unmapped
    // until Show gives it a real parent and rectangle.
    window_ = XCreateWindow(display_, root_, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWBackPixel | CWBorderPixel, &attributes);
    parent_ = root_;
    // An empty input region: the pointer goes to the window below, as if the
    // video were part of the page.
    XShapeCombineRectangles(display_, window_, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XFlush(display_);
  }
  g_signal_connect(
      view_, "notify::zoom-level",
      G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) { static_cast<TVideoSurface*>(self)->Place(); }), this);
  Watch(GTK_WIDGET(view_));
  viewTop_ = gtk_widget_get_toplevel(GTK_WIDGET(view_));
  // GTK returns the topmost ancestor even when that is no window, or the view itself when it has
  // no parent. Neither counts as a toplevel to watch.
  if (viewTop_ == GTK_WIDGET(view_) || !gtk_widget_is_toplevel(viewTop_)) viewTop_ = nullptr;
  if (viewTop_ != nullptr) Watch(viewTop_);
  Place();
}

TVideoSurface::~TVideoSurface() {
  // The timer and the signal handlers hold a bare pointer to this object, so they must all go
  // before it does.
  if (idleWait_ != 0) g_source_remove(idleWait_);
  if (host_ != nullptr) Unwatch(host_);
  if (hostTop_ != nullptr && hostTop_ != host_) Unwatch(hostTop_);
  if (viewTop_ != nullptr) Unwatch(viewTop_);
  if (view_ != nullptr) Unwatch(GTK_WIDGET(view_));
  if (window_ != 0) {
    TErrorTrap trap(gdkDisplay_);
    XDestroyWindow(display_, window_);
    XFlush(display_);
  }
}

void TVideoSurface::Watch(GtkWidget* widget) {
  g_signal_connect(
      widget, "size-allocate",
      G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer self) { static_cast<TVideoSurface*>(self)->Place(); }), this);
  // Place hides the video while its widget is unrealized, so realizing the widget has to place it
  // again.
  g_signal_connect_after(widget, "realize",
                         G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<TVideoSurface*>(self)->Place(); }),
                         this);
  g_signal_connect(
      widget, "notify::scale-factor",
      G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) { static_cast<TVideoSurface*>(self)->Place(); }), this);
  g_signal_connect(widget, "unrealize", G_CALLBACK(OnUnrealize), this);
  g_signal_connect(widget, "destroy", G_CALLBACK(OnDestroy), this);
}

// Matching by data drops every handler that carries this object, including the zoom handler on the
// main view.
void TVideoSurface::Unwatch(GtkWidget* widget) { g_signal_handlers_disconnect_by_data(widget, this); }

void TVideoSurface::SetPageRect(const TVideoRect& rect) {
  // Stored even while the video is on a host, so that its return to the main page uses the latest
  // rectangle.
  pageRect_ = rect;
  if (OnMainPage()) Place();
}

void TVideoSurface::MoveVideoTo(GtkWidget* host) {
  if (host == host_) return;
  // Drops the old host's handlers before a new host is watched. A null host therefore means just
  // going back to the main page.
  ReturnVideoToMainPage();
  if (host == nullptr) return;
  host_ = host;
  Watch(host_);
  hostTop_ = gtk_widget_get_toplevel(host_);
  // A host that is its own toplevel is watched once; a second call would connect each handler
  // twice.
  if (hostTop_ != host_) Watch(hostTop_);
  Place();
}

void TVideoSurface::SetSongOpen(bool open) {
  if (open) {
    // A song that opens within the grace only cancels the timer: idle_ was never set, so the
    // picture has not moved.
    if (idleWait_ != 0) g_source_remove(idleWait_);
    idleWait_ = 0;
    if (!idle_) return;
    idle_ = false;
    Place();
  } else if (!idle_ && idleWait_ == 0) {
    // Further calls with false while the timer runs do not restart it, so the grace counts from
    // the first one.
    idleWait_ = g_timeout_add(kIdleGraceMs, &TVideoSurface::OnIdleWait, this);
  }
}

gboolean TVideoSurface::OnIdleWait(gpointer data) {
  auto* self = static_cast<TVideoSurface*>(data);
  // Returning G_SOURCE_REMOVE ends this source, so its id must not be left for a later
  // g_source_remove.
  self->idleWait_ = 0;
  self->idle_ = true;
  self->Place();
  return G_SOURCE_REMOVE;
}

void TVideoSurface::ReturnVideoToMainPage() {
  if (host_ == nullptr) return;
  Unwatch(host_);
  if (hostTop_ != nullptr && hostTop_ != host_) Unwatch(hostTop_);
  // Cleared before Place, which chooses between host and main view by host_.
  host_ = hostTop_ = nullptr;
  Place();
}

unsigned long TVideoSurface::ToplevelXid(GtkWidget* widget) const {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  // 0 is never a window's id in X, so Place can take it to mean that there is nowhere to show the
  // video.
  if (!gtk_widget_is_toplevel(top) || !gtk_widget_get_realized(top)) return 0;
  GdkWindow* window = gtk_widget_get_window(top);
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return 0;
  return gdk_x11_window_get_xid(window);
}

void TVideoSurface::Place() {
  if (window_ == 0) return;
  GtkWidget* widget = host_ != nullptr ? host_ : view_ != nullptr ? GTK_WIDGET(view_) : nullptr;
  if (widget == nullptr || !gtk_widget_get_realized(widget)) return Hide();
  const unsigned long parent = ToplevelXid(widget);
  if (parent == 0) return Hide();
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  int x = 0, y = 0;
  if (!gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y)) return Hide();
  // GTK measures in logical pixels and X in device pixels. At scale 2 a host of 960 by 540 gives a
  // video window of 1920 by 1080.
  const int scale = gdk_window_get_scale_factor(gtk_widget_get_window(top));
  TDeviceRect rect;
  if (host_ != nullptr) {
    if (idle_) return Hide();
    // The second screen shows the video filling the host.
    rect = {x * scale, y * scale, gtk_widget_get_allocated_width(widget) * scale,
            gtk_widget_get_allocated_height(widget) * scale};
  } else {
    rect = VideoDeviceRect(pageRect_, webkit_web_view_get_zoom_level(view_), x, y, scale);
  }
  if (rect.width <= 0 || rect.height <= 0) return Hide();
  Show(parent, rect);
}

void TVideoSurface::Show(unsigned long parent, const TDeviceRect& rect) {
  TErrorTrap trap(gdkDisplay_);
  if (parent != parent_) {
    // A mapped window is unmapped and mapped again by the move itself.
    XReparentWindow(display_, window_, parent, rect.x, rect.y);
    parent_ = parent;
    // Reparenting keeps the old size. An empty rectangle differs from any that Place passes on, so
    // the resize below is sure to run.
    placed_ = {};
  }
  if (rect != placed_) {
    XMoveResizeWindow(display_, window_, rect.x, rect.y, static_cast<unsigned>(rect.width),
                      static_cast<unsigned>(rect.height));
    placed_ = rect;
  }
  // Above whatever else the toplevel holds.
  XMapRaised(display_, window_);
  mapped_ = true;
  XFlush(display_);
}

void TVideoSurface::Hide() {
  if (window_ == 0 || !mapped_) return;
  TErrorTrap trap(gdkDisplay_);
  // Parent and placed_ stay as they are, so showing again at the same place needs only the map
  // request.
  XUnmapWindow(display_, window_);
  mapped_ = false;
  XFlush(display_);
}

void TVideoSurface::Park() {
  if (window_ == 0 || parent_ == root_) return;
  TErrorTrap trap(gdkDisplay_);
  // Unmapped first, because reparenting a mapped window maps it again and would flash the video on
  // the desktop.
  XUnmapWindow(display_, window_);
  XReparentWindow(display_, window_, root_, 0, 0);
  parent_ = root_;
  mapped_ = false;
  placed_ = {};
  XFlush(display_);
}

void TVideoSurface::OnUnrealize(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<TVideoSurface*>(data);
  // Runs before the widget's windows go: a toplevel's X window would take the
  // video window with it.
  if (gtk_widget_is_toplevel(widget)) {
    GdkWindow* window = gtk_widget_get_window(widget);
    // Only the toplevel that holds the video matters: the main window can be unrealized without
    // disturbing a video on the second screen.
    if (window != nullptr && GDK_IS_X11_WINDOW(window) && gdk_x11_window_get_xid(window) == self->parent_) self->Park();
  } else if (widget == self->host_) {
    self->Hide();
  }
}

void TVideoSurface::OnDestroy(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<TVideoSurface*>(data);
  if (widget == self->host_ || widget == self->hostTop_) {
    // This also places the video over the main page again, which takes it out of the dying
    // toplevel.
    self->ReturnVideoToMainPage();
    return;
  }
  if (widget == GTK_WIDGET(self->view_) || widget == self->viewTop_) {
    if (self->view_ != nullptr) self->Unwatch(GTK_WIDGET(self->view_));
    if (self->viewTop_ != nullptr) self->Unwatch(self->viewTop_);
    // Both pointers go together, whichever widget was destroyed first, so that Place and the
    // destructor never touch a dead one. A video on a host stays there.
    self->view_ = nullptr;
    self->viewTop_ = nullptr;
    if (self->OnMainPage()) self->Park();
  }
}

}  // namespace korvela
