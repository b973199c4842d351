#pragma once

#include <functional>
#include <string>

#include "bridge/page_call_table.h"
#include "shell/change_size.h"
#include "shell/web_window.h"
#include "state/module_parts.h"
#include "update/update_result.h"

namespace korvela {

class TTelnetDataDM;
class TPlayDataDM;

// The main window: the index page over the primary monitor. It dispatches the
// page calls of the six page objects beside Window through its page-call table
// (their modules add their handlers), marks the index page's load end, resizes
// and moves itself at the page's request and turns keys into shortcut names.
class TMainForm : public TWebWindowForm, public IMainWindow {
 public:
  explicit TMainForm(TBrowserContext& browser);
  ~TMainForm() override;

  // Loads the index page, records itself as the state's main window, covers the
  // primary monitor and shows itself.
  void CreateMainWindow();

  void ChangeSize(int AWidth, int AHeight);
  // Starts a drag of the window with the mouse button that is still down.
  void StartMoveDrag();
  // Brings the window to the front (a second start of the program asks for it).
  void Present();

  WindowPoint HistoryPos() const { return FHistoryPos; }
  TPageCallTable& PageCalls() { return FPageCalls; }

  void DispatchExtensionMessage(const std::string& name, const PageArgs& args, TPageReply& reply) override;

  // What the page may ask of the main window (main_form_exits.cpp, main_form_installer.cpp).
  void Close() override;
  void StartInstaller() override;
  void QuitApplication() override;

  // The service's commands (main_form_commands.cpp). Forced offline: the service
  // connection and the player stop and the page shows a message whose only
  // button closes the program, without a log-out. An update notice: a short-lived
  // thread starts the update program when the notice names a newer package.
  void DoForcedOffline(TTelnetDataDM& telnet, TPlayDataDM* playData);
  void UpdateApp(const TUpdateResult& UpdateInfo);

  // Events (single handler slots).
  std::function<void(const std::string& shortcutName)> OnShortcut;  // a shortcut key was pressed
  std::function<void()> AfterCreate;      // the window covers the primary monitor; the second screen may open
  std::function<void()> AfterPageLoaded;  // a page of the program finished loading
  std::function<void()> OnClosed;         // the window is gone; the program ends
  std::function<void(const TVideoRect&)> OnVideoRectChanged;  // the page's video element moved
  // Set when the service forced the close: the program then leaves without logging out.
  bool ForcedExit() const { return FForcedExit; }
  // A window drag the page started (Window.Move) is under way: its mouse button
  // is still down, and no size change has come since.
  bool MoveDragActive() const { return moveDragActive_; }

 protected:
  void OnLoadEnd(const std::string& address) override;
  void OnRawKeyDown(int modifierCode, int virtualKey) override;
  void OnVideoRect(const TVideoRect& rect) override;
  void OnDestroyed() override;
  void OnOwnPageFailed() override;

 private:
  bool FForcedExit = false;
  WindowPoint FHistoryPos;
  bool moveDragActive_ = false;
  guint moveDragButton_ = 1;
  guint moveDragWatch_ = 0;        // the timer that looks for the drag's button to go up
  bool moveDragButtonUp_ = false;  // seen up once: the window manager finishes its last move
  TPageCallTable FPageCalls;

  void RememberPosition();
  void EndMoveDrag();

  static gboolean OnConfigure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
  static gboolean OnMoveDragWatch(gpointer self);
  static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
};

// The program's main window; null before it is made and after it is freed.
TMainForm* MainForm();

}  // namespace korvela
