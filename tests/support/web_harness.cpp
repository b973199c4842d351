#include "support/web_harness.h"

#include <gtk/gtk.h>
#include <stdlib.h>

#include "platform/main_thread.h"
#include "player/lum_screen.h"
#include "shell/gdk_screen_backend.h"
#include "shell/kx_format.h"
#include "support/temp_dir.h"

extern "C" const char* __asan_default_options();
extern "C" const char* __lsan_default_suppressions();

namespace korvela::test {

namespace {
std::weak_ptr<VirtualDisplay> sharedDisplay;
}

void WebTestEnvironment::SetUp() {
  // GTK opens only the first display it is given: a second server would take
  // $DISPLAY away from it.
  display_ = sharedDisplay.lock();
  if (display_ == nullptr) {
    display_ = std::make_shared<VirtualDisplay>();
    sharedDisplay = display_;
  }
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "GTK cannot open the virtual display";
}

void WebTestEnvironment::TearDown() { display_.reset(); }

namespace {
const TwoMonitorDisplay* twoMonitors = nullptr;
}

void TwoMonitorTestEnvironment::SetUp() {
  display_ = std::make_unique<TwoMonitorDisplay>();
  display_->UseAsDefault();
  // Xorg announces DRI2 with no device behind it; GL then has to be told to draw in
  // software, else the pages' composited drawing never reaches the screen.
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  twoMonitors = display_.get();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "GTK cannot open the two-monitor display";
}

void TwoMonitorTestEnvironment::TearDown() {
  twoMonitors = nullptr;
  display_.reset();
}

const TwoMonitorDisplay& TwoMonitorTestEnvironment::Display() { return *twoMonitors; }

std::filesystem::path DistFolder() { return KORVELA_TEST_DIST_DIR; }
std::filesystem::path ExtensionFolder() { return KORVELA_TEST_WEBEXT_DIR; }

WebHarness::WebHarness(const std::filesystem::path& programFolder) {
  MainDataParts parts;
  parts.screen = std::make_unique<TLumScreen>(std::make_unique<TGdkScreenBackend>(gdk_display_get_default()));
  state_ = std::make_unique<TMainDataDM>(std::move(parts));
  browser_ = std::make_unique<TBrowserContext>(programFolder, ExtensionFolder());
}

WebHarness::~WebHarness() {
  browser_.reset();
  state_.reset();
}

std::unique_ptr<TMainForm> WebHarness::OpenMainForm() {
  auto form = std::make_unique<TMainForm>(*browser_);
  form->CreateMainWindow();
  LoadWatcher watcher(form->View());
  EXPECT_TRUE(watcher.Wait()) << "the index page did not load";
  return form;
}

LoadWatcher::LoadWatcher(WebKitWebView* view) : view_(view) {
  handler_ =
      g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         if (event == WEBKIT_LOAD_FINISHED) ++static_cast<LoadWatcher*>(self)->finished_;
                       }),
                       this);
  // The view may go before the watcher.
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

LoadWatcher::~LoadWatcher() {
  if (view_ == nullptr) return;
  g_signal_handler_disconnect(view_, handler_);
  g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

bool LoadWatcher::Wait(int count, uint32_t timeoutMs) {
  return PumpUntil([&] { return finished_ >= count; }, timeoutMs);
}

namespace {

struct JsRun {
  bool done = false;
  std::string result;
};

void OnJsDone(GObject* view, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<JsRun*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) {
    gchar* text = jsc_value_to_string(value);
    run->result = text != nullptr ? text : "";
    g_free(text);
    g_object_unref(value);
  } else {
    run->result = std::string("<error: ") + (error != nullptr ? error->message : "?") + ">";
  }
  if (error != nullptr) g_error_free(error);
  run->done = true;
}

}  // namespace

std::string RunJs(WebKitWebView* view, const std::string& body, uint32_t timeoutMs) {
  auto* run = new JsRun;
  const std::string wrapped = "return JSON.stringify(await (async () => {" + body + "\n})());";
  webkit_web_view_call_async_javascript_function(view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 OnJsDone, run);
  if (!PumpUntil([&] { return run->done; }, timeoutMs)) return "<error: timed out>";  // `run` stays for the late answer
  std::string result = run->result;
  delete run;
  return result;
}

void PressKey(GtkWidget* view, guint keyval, GdkModifierType state) {
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  ASSERT_TRUE(
      gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gtk_widget_get_display(view)), keyval, &keys, &n) &&
      n > 0);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(gtk_widget_get_toplevel(view))));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = state;
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
    gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  g_free(keys);
}

bool SaveViewSnapshot(WebKitWebView* view, const std::filesystem::path& file, uint32_t timeoutMs) {
  struct Shot {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  };
  auto* shot = new Shot;
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<Shot*>(data);
        s->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        s->done = true;
      },
      shot);
  if (!PumpUntil([&] { return shot->done; }, timeoutMs)) return false;  // `shot` stays for the late answer
  bool saved = false;
  if (shot->surface != nullptr) {
    std::filesystem::create_directories(file.parent_path());
    saved = cairo_surface_write_to_png(shot->surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(shot->surface);
  }
  delete shot;
  return saved;
}

namespace {

std::string Appended(const char* variable, const std::string& options) {
  const char* old = ::getenv(variable);
  return (old != nullptr && *old != '\0' ? std::string(old) + ":" : std::string()) + options;
}

}  // namespace

std::filesystem::path LeakSuppressionsFile() {
  static const std::filesystem::path file = [] {
    const std::filesystem::path f = TestRoot() / "leak-suppressions.txt";
    WriteFile(f, __lsan_default_suppressions());
    return f;
  }();
  return file;
}

void PassLeakCheckToChild(const std::filesystem::path& suppressions) {
  ::setenv("ASAN_OPTIONS", Appended("ASAN_OPTIONS", __asan_default_options()).c_str(), 1);
  ::setenv("LSAN_OPTIONS", Appended("LSAN_OPTIONS", "suppressions=" + suppressions.string()).c_str(), 1);
}

void WriteKxPage(const std::filesystem::path& file, const std::string& html, const std::string& inner) {
  std::filesystem::create_directories(file.parent_path());
  WriteFile(file, ScrambleContent(html, inner));
}

}  // namespace korvela::test

// The system libraries keep no frame pointers, so the fast unwinder stops at their
// first frame; a full unwind on every allocation lets the suppressions below see
// the call that made it.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

// What the GUI libraries keep for the life of the process and never free. Each
// entry names the call that makes it, or a library the program never calls
// itself, so an allocation our own code makes through GLib, GObject or WebKit is
// still reported.
extern "C" const char* __lsan_default_suppressions() {
  return
      // The JavaScriptCore global object WebKit makes once for script results, and the atom strings it adds.
      "leak:JSC::JSGlobalObject::init\n"
      // GTK's accessibility bridge, loaded once by gtk_init; with no accessibility bus it keeps its attempt.
      "leak:atk_bridge_adaptor_init\n"
      // WebKit keeps a few small objects of each view it constructs (the view itself is freed); nothing
      // of ours runs inside that constructor call.
      "leak:korvela::TBrowserContext::NewView\n"
      // Fontconfig's configuration and font caches, loaded once; the program never calls it itself.
      "leak:libfontconfig.so\n"
      // PulseAudio's client state, made inside GStreamer's pulse elements for the microphone.
      "leak:libpulse.so\n"
      "leak:libpulsecommon\n"
      "leak:libgstpulseaudio.so\n"
      // What sound plugin libraries allocate while they are loaded.
      "leak:_dl_init\n";
}
