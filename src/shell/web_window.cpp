#include "shell/web_window.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <exception>
#include <utility>

#include "bridge/page_call_message.h"
#include "platform/debug_log.h"
#include "player/lum_screen.h"
#include "shell/browser_context.h"
#include "shell/main_form.h"
#include "shell/page_location.h"
#include "shell/virtual_keys.h"

namespace korvela {
namespace {

TWebWindowForm* secondScreen = nullptr;

struct ScriptRun {
  std::function<void(const std::string&)> onError;
};

void OnScriptDone(GObject* view, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<ScriptRun*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) {
    if (run->onError) run->onError(error->message);
    g_error_free(error);
  }
  delete run;
}

// Opens an address, file or folder with the desktop's default handler.
void OpenWithDesktop(const std::string& href) {
  if (href.empty()) return;
  std::string uri = href;
  if (href[0] == '/') {
    gchar* fileUri = g_filename_to_uri(href.c_str(), nullptr, nullptr);
    if (fileUri != nullptr) uri = fileUri;
    g_free(fileUri);
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    DebugLog(std::string("Error.DoHyperlink: ") + error->message);
    g_error_free(error);
  }
}

double ArgAsDouble(const PageArgs& args, size_t index) {
  const double* value = index < args.size() ? std::get_if<double>(&args[index]) : nullptr;
  return value != nullptr ? *value : 0;
}

TVideoRect VideoRectFromArgs(const PageArgs& args) {
  return {ArgAsDouble(args, 0), ArgAsDouble(args, 1), ArgAsDouble(args, 2), ArgAsDouble(args, 3)};
}

}  // namespace

TWebWindowForm* SecondScreenWindow() { return secondScreen; }
void SetSecondScreenWindow(TWebWindowForm* window) { secondScreen = window; }

TWebWindowForm::TWebWindowForm(TBrowserContext& browser, std::string windowName)
    : browser_(browser), FWindowName(std::move(windowName)) {}

TWebWindowForm::~TWebWindowForm() {
  if (secondScreen == this) secondScreen = nullptr;
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (crm != nullptr) g_signal_handlers_disconnect_by_data(crm, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

void TWebWindowForm::Create() {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_decorated(window_, FALSE);
  if (FWindowName.empty()) FWindowName = "index";
  crm = browser_.NewView();
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(crm));
  g_signal_connect(crm, "user-message-received", G_CALLBACK(OnUserMessage), this);
  g_signal_connect(crm, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(crm, "load-failed", G_CALLBACK(OnLoadFailed), this);
  // Pages never show the browser's context menu.
  g_signal_connect(crm, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                         WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  // Connected after the view's own handler: only keys the page did not consume.
  g_signal_connect_after(crm, "key-press-event", G_CALLBACK(OnKeyPress), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(OnWindowDestroy), this);
  gtk_widget_show(GTK_WIDGET(crm));
  webkit_web_view_load_uri(crm, PageAddressFor(browser_.ProgramFolder(), FWindowName).c_str());
}

void TWebWindowForm::ExecuteScript(const std::string& js, std::function<void(const std::string&)> onError) {
  if (crm == nullptr) return;
  webkit_web_view_evaluate_javascript(crm, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                      OnScriptDone, new ScriptRun{std::move(onError)});
}

void TWebWindowForm::CoverRect(int left, int top, int width, int height) {
  if (window_ == nullptr || width <= 0 || height <= 0) return;
  gtk_window_move(window_, left, top);
  gtk_window_resize(window_, width, height);
}

void TWebWindowForm::PlaceOnMonitor(int index) {
  // The window stays where it is put: GTK moves it by itself only when told to.
  if (window_ != nullptr) gtk_window_set_position(window_, GTK_WIN_POS_NONE);
  if (TLumScreen* screen = LumScreen())
    screen->PlaceOnMonitor(index, [this](const TRect& r) { CoverRect(r.Left, r.Top, r.Width(), r.Height()); });
}

void TWebWindowForm::CoverPrimaryMonitor() {
  if (TLumScreen* screen = LumScreen()) PlaceOnMonitor(screen->PrimaryMonitorIndex());
}

void TWebWindowForm::DispatchExtensionMessage(const std::string& name, const PageArgs& args, TPageReply&) {
  TMainForm* main = MainForm();
  if (name == "TExtensionJsWindow.SetSize") {
    if (main != nullptr) main->ChangeSize(ArgAsInteger(args, 0), ArgAsInteger(args, 1));
  } else if (name == "TExtensionJsWindow.StartSize") {
    if (main != nullptr) {
      main->ChangeSize(ArgAsInteger(args, 0), ArgAsInteger(args, 1));
      gtk_widget_hide(GTK_WIDGET(main->Window()));
    }
  } else if (name == "TExtensionJsWindow.EndSize") {
    if (main != nullptr) gtk_widget_show(GTK_WIDGET(main->Window()));
  } else if (name == "TExtensionJsWindow.Move") {
    if (main != nullptr) main->StartMoveDrag();
  } else if (name == "TExtensionJsWindow.DoHyperlink") {
    OpenWithDesktop(ArgAsString(args, 0));
  } else if (name == "TExtensionJsWindow.ExcuteJsAtMaster") {
    if (main != nullptr) main->ExecuteScript(ArgAsString(args, 0));
  } else if (name == "TExtensionJsWindow.ExcuteJsAtSlave") {
    if (TWebWindowForm* slave = SecondScreenWindow())
      slave->ExecuteScript(ArgAsString(args, 0),
                           [](const std::string& error) { DebugLog("Error.ExcuteJsAtMaster: " + error); });
  }
}

gboolean TWebWindowForm::OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto* self = static_cast<TWebWindowForm*>(data);
  const std::string name = webkit_user_message_get_name(message);
  // The call's own result end, when the page waits for an answer. Taken out of
  // the message, so the reply holds the only copy here and closing it (answered
  // or not) ends the page's wait at once, however long WebKit keeps the message.
  int fd = -1;
  if (GUnixFDList* fds = webkit_user_message_get_fd_list(message); fds != nullptr) {
    gint count = 0;
    gint* taken = g_unix_fd_list_steal_fds(fds, &count);
    for (gint i = 0; i < count; ++i) {
      if (i == 0) fd = taken[i];
      else ::close(taken[i]);
    }
    g_free(taken);
  }
  TPageReply reply(name, fd);
  // Nothing may unwind into GTK or WebKit: a call whose handler fails is logged,
  // its waiting page gets the empty result at once, and the program goes on.
  try {
    self->HandleUserMessage(name, PageArgsFromVariant(webkit_user_message_get_parameters(message)), reply);
  } catch (const std::exception& e) {
    reply.Abandon();
    DebugLog("Error." + name + ": " + e.what());
  } catch (...) {
    reply.Abandon();
    DebugLog("Error." + name + ": unknown error");
  }
  return TRUE;
}

void TWebWindowForm::HandleUserMessage(const std::string& name, const PageArgs& args, TPageReply& reply) {
  if (name == kEditableFocusMessage) {
    focusInEditable_ = ArgAsBoolean(args, 0);
  } else if (name == kFrameLoadEndMessage) {
    OnLoadEnd(ArgAsString(args, 0));
  } else if (name == kVideoRectMessage) {
    SetVideoRect(VideoRectFromArgs(args));
  } else {
    DispatchExtensionMessage(name, args, reply);
  }
}

void TWebWindowForm::SetVideoRect(const TVideoRect& rect) {
  if (rect == videoRect_) return;
  videoRect_ = rect;
  OnVideoRect(videoRect_);
}

void TWebWindowForm::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<TWebWindowForm*>(data);
  if (event == WEBKIT_LOAD_STARTED) self->loadFailed_ = false;
  // The old document and its video element are gone; the new one reports its own.
  if (event == WEBKIT_LOAD_COMMITTED) self->SetVideoRect({});
  if (event != WEBKIT_LOAD_FINISHED || self->loadFailed_) return;
  const gchar* uri = webkit_web_view_get_uri(view);
  self->OnLoadEnd(uri != nullptr ? uri : "");
}

gboolean TWebWindowForm::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  static_cast<TWebWindowForm*>(data)->loadFailed_ = true;
  DebugLog(std::string("Error.LoadPage: ") + (uri != nullptr ? uri : "") + ": " + error->message);
  return FALSE;
}

gboolean TWebWindowForm::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<TWebWindowForm*>(data);
  // The key as it is without Shift and the like; Num Lock still decides the keypad.
  guint keyval = event->keyval;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
  gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode,
                                      static_cast<GdkModifierType>(event->state & GDK_MOD2_MASK), event->group, &keyval,
                                      nullptr, nullptr, nullptr);
  const int modifiers = ModifierCode((event->state & GDK_SHIFT_MASK) != 0, (event->state & GDK_MOD1_MASK) != 0,
                                     (event->state & GDK_CONTROL_MASK) != 0);
  const int vk = VirtualKeyFromKeyval(keyval);
  if (vk != 0) self->OnRawKeyDown(modifiers, vk);
  return FALSE;
}

void TWebWindowForm::OnWindowDestroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<TWebWindowForm*>(data);
  self->window_ = nullptr;
  self->crm = nullptr;
  self->OnDestroyed();
}

}  // namespace korvela
