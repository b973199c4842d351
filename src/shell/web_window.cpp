#include "shell/web_window.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <exception>
#include <map>
#include <span>
#include <string_view>
#include <utility>

#include "bridge/page_api.h"
#include "bridge/page_call_message.h"
#include "bridge/page_call_rules.h"
#include "platform/debug_log.h"
#include "platform/startup_trace.h"
#include "player/lum_screen.h"
#include "shell/browser_context.h"
#include "shell/local_file_scheme.h"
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

std::string HtmlEscaped(const std::string& text) {
  gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string result = escaped;
  g_free(escaped);
  return result;
}

// The file behind a page address, for telling the user what is missing.
std::string PageFileOf(const std::string& address) {
  if (address.rfind("local:", 0) == 0) return UrlToLocalPath(address);
  gchar* file = g_filename_from_uri(address.c_str(), nullptr, nullptr);
  std::string result = file != nullptr ? file : address;
  g_free(file);
  return result;
}

std::string MissingPageHtml(const std::string& address, const std::string& reason) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Korvela</title></head>"
         "<body style=\"font:16px sans-serif;margin:3em;color:#222;background:#fff\">"
         "<h1 style=\"font-size:20px\">页面无法打开 · The page could not be opened</h1>"
         "<p><code>" +
         HtmlEscaped(PageFileOf(address)) +
         "</code></p>"
         "<p>" +
         HtmlEscaped(reason) +
         "</p>"
         "<p>请重新安装 Korvela。 · Please reinstall Korvela.</p></body></html>";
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
  // The splash and second-screen pages share the main page's web process: one
  // process start less at launch, and one process less in memory.
  TMainForm* main = MainForm();
  crm = browser_.NewView(main != nullptr && main != this ? main->View() : nullptr);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(crm));
  g_signal_connect(crm, "user-message-received", G_CALLBACK(OnUserMessage), this);
  g_signal_connect(crm, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(crm, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(crm, "load-failed", G_CALLBACK(OnLoadFailed), this);
  // Pages never show the browser's context menu.
  g_signal_connect(crm, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  // Connected after the view's own handler: only keys the page did not consume.
  g_signal_connect_after(crm, "key-press-event", G_CALLBACK(OnKeyPress), this);
  // Seen before the page takes the press, so a drag it starts knows the button.
  g_signal_connect(crm, "button-press-event", G_CALLBACK(OnButtonPress), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(OnWindowDestroy), this);
  gtk_widget_show(GTK_WIDGET(crm));
  pageAddress_ = PageAddressFor(browser_.ProgramFolder(), FWindowName);
  webkit_web_view_load_uri(crm, pageAddress_.c_str());
}

void TWebWindowForm::ExecuteScript(const std::string& js, std::function<void(const std::string&)> onError) {
  if (crm == nullptr) return;
  if (!MayRunScriptIn(MainFrameKind())) {
    const gchar* uri = webkit_web_view_get_uri(crm);
    DebugLog("Error.ExecuteScript: not the program's page: " + TPageOrigins::OriginOf(uri != nullptr ? uri : ""));
    return;
  }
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

namespace {

// What the page object Window's methods do, by their names in the page API table.
using TWindowAction = void (*)(const PageArgs& args);
const std::map<std::string_view, TWindowAction>& WindowActions() {
  static const std::map<std::string_view, TWindowAction> actions{
      {"SetSize",
       [](const PageArgs& args) {
         if (TMainForm* main = MainForm()) main->ChangeSize(ArgAsInteger(args, 0), ArgAsInteger(args, 1));
       }},
      {"StartSize",
       [](const PageArgs& args) {
         if (TMainForm* main = MainForm()) {
           main->ChangeSize(ArgAsInteger(args, 0), ArgAsInteger(args, 1));
           gtk_widget_hide(GTK_WIDGET(main->Window()));
         }
       }},
      {"EndSize",
       [](const PageArgs&) {
         if (TMainForm* main = MainForm()) gtk_widget_show(GTK_WIDGET(main->Window()));
       }},
      {"Move",
       [](const PageArgs&) {
         if (TMainForm* main = MainForm()) main->StartMoveDrag();
       }},
      {"DoHyperlink", [](const PageArgs& args) { OpenWithDesktop(ArgAsString(args, 0)); }},
      {"ExcuteJsAtMaster",
       [](const PageArgs& args) {
         if (TMainForm* main = MainForm()) main->ExecuteScript(ArgAsString(args, 0));
       }},
      {"ExcuteJsAtSlave",
       [](const PageArgs& args) {
         if (TWebWindowForm* slave = SecondScreenWindow())
           slave->ExecuteScript(ArgAsString(args, 0),
                                [](const std::string& error) { DebugLog("Error.ExcuteJsAtMaster: " + error); });
       }},
  };
  return actions;
}

}  // namespace

std::vector<std::string_view> WindowMethodsServed() {
  std::vector<std::string_view> names;
  for (const auto& [name, action] : WindowActions()) names.push_back(name);
  return names;
}

void TWebWindowForm::DispatchExtensionMessage(const std::string& name, const PageArgs& args, TPageReply&) {
  static const std::span<const PageMethod> methods = [] {
    for (const PageObject& object : PageObjects())
      if (object.globalName == "Window") return object.methods;
    return std::span<const PageMethod>();
  }();
  for (const PageMethod& method : methods) {
    if (method.messageName != name) continue;
    if (const auto action = WindowActions().find(method.name); action != WindowActions().end()) action->second(args);
    return;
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
    // A page call names the calling document first: calls that document may not
    // make are dropped (see MayCall); the reply closes unanswered.
    const std::string documentUri = ArgAsString(args, 0);
    const PageArgs callArgs(args.begin() + (args.empty() ? 0 : 1), args.end());
    // The address comes from the web process; it counts only when this view was
    // seen loading that document.
    if (!SawDocument(documentUri) || !MayCall(browser_.PageOrigins().KindOf(documentUri), name, callArgs)) {
      const std::string origin = TPageOrigins::OriginOf(documentUri);
      DebugLog("Error.PageCall: " + name + " from " + (origin.empty() ? documentUri : origin) + " dropped");
      return;
    }
    DispatchExtensionMessage(name, callArgs, reply);
  }
}

void TWebWindowForm::SetVideoRect(const TVideoRect& rect) {
  if (rect == videoRect_) return;
  videoRect_ = rect;
  OnVideoRect(videoRect_);
}

TOriginKind TWebWindowForm::MainFrameKind() const {
  const gchar* uri = crm != nullptr ? webkit_web_view_get_uri(crm) : nullptr;
  return browser_.PageOrigins().KindOf(uri != nullptr ? uri : "");
}

namespace {

// A document as page calls are matched to what the view loaded: its origin, or
// for the program's pages (no host) the address without query and fragment.
std::string DocumentKey(const std::string& uri) {
  const std::string origin = TPageOrigins::OriginOf(uri);
  return origin.empty() ? uri.substr(0, uri.find_first_of("?#")) : origin;
}

// Where a window may go, decided once for every way of getting there. A page the
// window may not show goes to the desktop's browser when it is a web address.
bool MayShow(const TPageOrigins& origins, const std::string& uri) {
  return uri == "about:blank" || MayShowInWindow(origins.KindOf(uri));
}

void OpenElsewhere(const std::string& uri) {
  DebugLog("TWebWindowForm.Navigation: " + TPageOrigins::OriginOf(uri) + " opens in the desktop's browser");
  // Only web addresses, as for a service page's own links.
  if (MayCall(TOriginKind::Service, "TExtensionJsWindow.DoHyperlink", {uri})) OpenWithDesktop(uri);
}

}  // namespace

bool TWebWindowForm::SawDocument(const std::string& documentUri) const {
  const gchar* uri = crm != nullptr ? webkit_web_view_get_uri(crm) : nullptr;
  const std::string key = DocumentKey(documentUri);
  return (uri != nullptr && DocumentKey(uri) == key) || seenDocuments_.contains(key);
}

gboolean TWebWindowForm::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
    return FALSE;
  auto* self = static_cast<TWebWindowForm*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // What this view's frames load, as the program itself sees it: a page call
    // is heard only from a document seen here.
    if (uri != nullptr) self->seenDocuments_.insert(DocumentKey(uri));
    return FALSE;
  }
  // A link or script that asks for a new window gets the desktop's browser.
  webkit_policy_decision_ignore(decision);
  if (uri != nullptr && !MayShow(self->browser_.PageOrigins(), uri)) OpenElsewhere(uri);
  return TRUE;
}

void TWebWindowForm::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<TWebWindowForm*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    // Load events are the main frame's own (a frame inside a page is not stopped
    // here), and at commit the view's address is the new document's for sure. The
    // document has no page objects and gets no script lines; it is replaced by the
    // page before it at once.
    const gchar* uri = webkit_web_view_get_uri(view);
    const std::string address = uri != nullptr ? uri : "";
    if (!MayShow(self->browser_.PageOrigins(), address)) {
      webkit_web_view_stop_loading(view);
      OpenElsewhere(address);
      if (webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
      else webkit_web_view_load_uri(view, self->pageAddress_.c_str());
      return;
    }
  }
  if (event == WEBKIT_LOAD_STARTED) self->loadFailed_ = false;
  if (event == WEBKIT_LOAD_COMMITTED) {
    // The old document is gone with its video element and its focused field, and
    // it says nothing of either on the way out: the new one reports its own. Until
    // commit the old document still takes the keys, so its field keeps them.
    self->focusInEditable_ = false;
    self->SetVideoRect({});
    // The old document's frames are gone with it; the new one's load after this.
    self->seenDocuments_.clear();
    TraceStartup(self->FWindowName + ".Committed");
  }
  if (event != WEBKIT_LOAD_FINISHED || self->loadFailed_) return;
  const gchar* uri = webkit_web_view_get_uri(view);
  self->OnLoadEnd(uri != nullptr ? uri : "");
}

gboolean TWebWindowForm::OnLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* self = static_cast<TWebWindowForm*>(data);
  self->loadFailed_ = true;
  const std::string address = uri != nullptr ? uri : "";
  DebugLog("Error.LoadPage: " + address + ": " + error->message);
  // A load replaced by another one is no failure of the page.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
  if (address != self->pageAddress_) return FALSE;
  const std::string html = MissingPageHtml(address, error->message);
  webkit_web_view_load_alternate_html(view, html.c_str(), "about:blank", nullptr);
  self->OnOwnPageFailed();
  return TRUE;
}

gboolean TWebWindowForm::OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<TWebWindowForm*>(data);
  if (event->type == GDK_BUTTON_PRESS) {
    self->lastPressButton_ = event->button;
    self->lastPressTime_ = event->time;
  }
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
  // The view outlives this call by a little and may still signal; the form may be
  // freed by OnDestroyed, so nothing of the view may reach it any more.
  if (self->crm != nullptr) g_signal_handlers_disconnect_by_data(self->crm, self);
  self->window_ = nullptr;
  self->crm = nullptr;
  self->OnDestroyed();
}

}  // namespace korvela
