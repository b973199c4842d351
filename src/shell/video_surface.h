#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>

#include "shell/video_rect.h"

struct _XDisplay;

namespace korvela {

// The one X window the media host draws the video into. It is a child of a
// toplevel's native window: over the main page's video element while the video
// shows in the main page (hidden while the page has none), or filling another
// widget (the second-screen window) while it shows there. Moving it between
// them reparents the same X window, so the media host keeps drawing into the
// window id it was started with. Pointer input passes through it to what lies
// below, so the page still gets the clicks on its video element.
// Without an X11 display there is no video window (WindowId() is 0).
class TVideoSurface {
 public:
  explicit TVideoSurface(WebKitWebView* mainView);
  ~TVideoSurface();
  TVideoSurface(const TVideoSurface&) = delete;
  TVideoSurface& operator=(const TVideoSurface&) = delete;

  uint64_t WindowId() const { return window_; }

  // The main page's video element as the page reports it (empty: none).
  void SetPageRect(const TVideoRect& rect);
  const TVideoRect& PageRect() const { return pageRect_; }

  // Shows the video filling `host` (a widget of another toplevel) until
  // ReturnVideoToMainPage; while `host` is not realized the video shows nowhere.
  // A host that is destroyed gives the video back to the main page.
  void MoveVideoTo(GtkWidget* host);
  void ReturnVideoToMainPage();
  bool OnMainPage() const { return host_ == nullptr; }

  // Whether a song is open (until told, the picture shows). On the second screen
  // an empty picture gives way to that window's own page (how phones join) once
  // nothing has been open for a moment, so the gap between two songs does not
  // flash it; a song that opens takes the screen back at once.
  void SetSongOpen(bool open);

 private:
  void Place();
  void Show(unsigned long parent, const TDeviceRect& rect);
  void Hide();
  // Under the root window, unmapped: out of a window that is going away.
  void Park();
  unsigned long ToplevelXid(GtkWidget* widget) const;
  void Watch(GtkWidget* widget);
  void Unwatch(GtkWidget* widget);

  static gboolean OnIdleWait(gpointer self);
  static void OnGeometry(GtkWidget* widget, gpointer self);
  static void OnUnrealize(GtkWidget* widget, gpointer self);
  static void OnDestroy(GtkWidget* widget, gpointer self);

  GdkDisplay* gdkDisplay_ = nullptr;
  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
  unsigned long root_ = 0;
  unsigned long parent_ = 0;  // the X window it is a child of now
  bool mapped_ = false;
  TDeviceRect placed_;
  WebKitWebView* view_ = nullptr;
  GtkWidget* viewTop_ = nullptr;  // the main view's toplevel
  GtkWidget* host_ = nullptr;
  GtkWidget* hostTop_ = nullptr;
  TVideoRect pageRect_;
  bool idle_ = false;      // no song open for a while: the second screen shows its page
  unsigned idleWait_ = 0;  // the grace before that, while it runs
};

}  // namespace korvela
