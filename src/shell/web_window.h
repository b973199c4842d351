#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/page_args.h"
#include "bridge/page_call_rules.h"
#include "bridge/page_reply.h"
#include "shell/video_rect.h"

namespace korvela {

class TBrowserContext;

// A borderless window filled by one web view showing the page named after the
// window. Page calls from its page arrive here and go to the virtual dispatch;
// the base dispatch serves the page object Window.
class TWebWindowForm {
 public:
  TWebWindowForm(TBrowserContext& browser, std::string windowName);
  virtual ~TWebWindowForm();
  TWebWindowForm(const TWebWindowForm&) = delete;
  TWebWindowForm& operator=(const TWebWindowForm&) = delete;

  // Sets the window up and loads its page (the window stays hidden until shown).
  void Create();

  GtkWindow* Window() const { return window_; }
  WebKitWebView* View() const { return crm; }
  const std::string& WindowName() const { return FWindowName; }
  // Whether the keyboard focus is in a field of the shown document that takes typing
  // (false again as soon as a new document replaces it).
  bool FocusInEditable() const { return focusInEditable_; }
  // The mouse button of the last press in the page and its event time (0 and the
  // current time before any press): a drag that the page starts uses them.
  guint LastPressButton() const { return lastPressButton_; }
  guint32 LastPressTime() const { return lastPressTime_; }
  // Where the page's video element is now (empty: none, or not reported yet).
  const TVideoRect& VideoRect() const { return videoRect_; }

  // Runs script in the page's top frame; nothing waits for it. `onError` gets the
  // message of a script that failed.
  void ExecuteScript(const std::string& js, std::function<void(const std::string&)> onError = {});

  // Places the window over a rectangle of the desktop.
  void CoverRect(int left, int top, int width, int height);
  // Places the window over monitor `index` of the screen object; nothing happens
  // for -1, or for a monitor that has gone since it was listed.
  void PlaceOnMonitor(int index);
  void CoverPrimaryMonitor();

  // One page call; a waiting call is answered through `reply` (an unanswered
  // reply ends the page's wait with "" or 0 once the dispatch returns).
  virtual void DispatchExtensionMessage(const std::string& name, const PageArgs& args, TPageReply& reply);

 protected:
  // A frame of the page (the top frame or one inside it) finished loading at this address.
  virtual void OnLoadEnd(const std::string& address) {}
  // The top frame's video element moved, changed size, appeared or went (also
  // gone when a new document replaces the page, until that one reports).
  virtual void OnVideoRect(const TVideoRect& rect) {}
  // A key press that the page did not consume.
  virtual void OnRawKeyDown(int modifierCode, int virtualKey) {}
  // The window is going away (closed by the user or destroyed).
  virtual void OnDestroyed() {}
  // The window's own page could not be read; a plain error page naming the file shows instead.
  virtual void OnOwnPageFailed() {}

  TBrowserContext& browser_;
  std::string FWindowName;
  GtkWindow* window_ = nullptr;
  WebKitWebView* crm = nullptr;

 private:
  bool focusInEditable_ = false;
  bool loadFailed_ = false;
  std::string pageAddress_;
  TVideoRect videoRect_;
  // The last mouse press in the view, for a window drag the page starts.
  guint lastPressButton_ = 0;
  guint32 lastPressTime_ = GDK_CURRENT_TIME;

  void SetVideoRect(const TVideoRect& rect);
  void HandleUserMessage(const std::string& name, const PageArgs& args, TPageReply& reply);

  static gboolean OnUserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  // The kind of document the main frame shows now.
  TOriginKind MainFrameKind() const;
  // Whether this view was seen loading the document a page call names: the
  // main frame's address, or an address a frame navigated to.
  bool SawDocument(const std::string& documentUri) const;
  static gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error, gpointer self);
  static gboolean OnKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static void OnWindowDestroy(GtkWidget* widget, gpointer self);
  std::set<std::string> seenDocuments_;  // origins (pages of the program: addresses) seen loading
};

// The second-screen window when one exists (the player's screens set it).
TWebWindowForm* SecondScreenWindow();
// The page object Window's methods that the base dispatch serves, by name.
std::vector<std::string_view> WindowMethodsServed();
void SetSecondScreenWindow(TWebWindowForm* window);

}  // namespace korvela
