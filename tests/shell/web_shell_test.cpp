// The shell's windows in a real WebKit view under the test's own Xvfb display.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

#include "bridge/page_api.h"
#include "platform/main_thread.h"
#include "shell/kx_format.h"
#include "shell/local_file_scheme.h"
#include "shell/splash_form.h"
#include "shell/web_window.h"
#include "support/loopback_site.h"
#include "support/temp_dir.h"
#include "support/web_harness.h"
#include "support/x11_fake_input.h"
#include "fake_pointer.h"
#include "x_screen.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;
using test::RunJs;

// This initialiser runs before main, because the environment has to be registered before the tests
// start. GoogleTest then owns and deletes the object, so the pointer must not be deleted here.
[[maybe_unused]] auto* const kDisplay = testing::AddGlobalTestEnvironment(new test::WebTestEnvironment);

// The margin-free, full-height body gives the pointer tests a page that fills the view. The
// listener only notes the contextmenu event and doesn't call preventDefault, so if no menu
// appears, that is the shell's doing and not the page's.
constexpr const char* kPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin:0"><div style="width:100%;height:100vh"></div>
<script>document.addEventListener('contextmenu', function () { window.sawMenu = true; });</script></body></html>)";

// Brace lists such as {1510, 10, 400, 300} follow this member order: position first, then size.
// The defaulted comparison needs all four numbers to match exactly.
struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Geometry&) const = default;
};

// Reads the position in root-window coordinates and the size from the GDK window. Before the
// widget is realized there is no GDK window, and the result is all zeros, which matches no
// geometry these tests expect.
Geometry GeometryOf(GtkWindow* window) {
  Geometry g;
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window));
  if (w == nullptr) return g;
  gdk_window_get_origin(w, &g.x, &g.y);
  g.width = gdk_window_get_width(w);
  g.height = gdk_window_get_height(w);
  return g;
}

// Size comes first here, in the usual X notation: {1510, 10, 400, 300} prints as 400x300+1510+10.
std::string Describe(const Geometry& g) {
  return std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) + "+" +
         std::to_string(g.y);
}

// Moves and resizes reach the window through the X server, so the main loop has to run between
// looks. It succeeds at the first match and doesn't notice a later change. On failure the callers
// read the geometry again for the message, which may differ from the last one compared.
bool WaitForGeometry(GtkWindow* window, const Geometry& expected) {
  return PumpUntil([&] { return GeometryOf(window) == expected; }, 30000);
}

class WebShell : public testing::Test {
 protected:
  // The pages are on disk before a harness is made for the folder. A test that needs other markup
  // writes Index.kx again before it opens the main form.
  void SetUp() override {
    test::WriteKxPage(folder.path() / "ui" / "Index.kx", kPage);
    test::WriteKxPage(folder.path() / "ui" / "Video.kx", kPage);
    harness = std::make_unique<test::WebHarness>(folder.path());
  }
  // Declared before the harness so that it is destroyed after it: the pages stay on disk until the
  // harness is gone.
  test::TempDir folder;
  std::unique_ptr<test::WebHarness> harness;
};

TEST_F(WebShell, WindowMessagesFromASecondPageActOnTheMainWindow) {
  auto main = harness->OpenMainForm();
  ASSERT_TRUE(WaitForGeometry(main->Window(), {0, 0, 1920, 1080})) << Describe(GeometryOf(main->Window()));
  EXPECT_TRUE(harness->state().IsLoadEnd());

  // Built on the same browser as the main form. The window calls below are made from this second
  // page, yet the geometry checked is the main window's.
  TWebWindowForm video(harness->browser(), "Video");
  video.Create();
  test::LoadWatcher loaded(video.View());
  ASSERT_TRUE(loaded.Wait());

  RunJs(video.View(), "Window.SetSize(400, 300);");
  // The screen is 1920 wide and a sized window keeps 10 pixels from the right and top edges: x =
  // 1920 - 400 - 10 = 1510, y = 10.
  EXPECT_TRUE(WaitForGeometry(main->Window(), {1510, 10, 400, 300})) << Describe(GeometryOf(main->Window()));
  EXPECT_EQ(main->HistoryPos().x, 1510);
  EXPECT_EQ(main->HistoryPos().y, 10);

  // A size of 0 by 0 stands for the whole screen, not for an empty window.
  RunJs(video.View(), "Window.SetSize(0, 0);");
  EXPECT_TRUE(WaitForGeometry(main->Window(), {0, 0, 1920, 1080})) << Describe(GeometryOf(main->Window()));

  RunJs(video.View(), "Window.ExcuteJsAtMaster('window.fromVideo = 6 * 7; document.title = \"从副屏\";');");
  // RunJs hands results back as JSON text, so the number reads as 42 without quotes, while the
  // title below carries its own. One script sets both, so the title needs no wait of its own.
  EXPECT_TRUE(PumpUntil([&] { return RunJs(main->View(), "return window.fromVideo;") == "42"; }, 30000));
  EXPECT_EQ(RunJs(main->View(), "return document.title;"), "\"从副屏\"");
  // The script text was only passed on by the second page; had it run there as well, the variable
  // would exist here.
  EXPECT_EQ(RunJs(video.View(), "return window.fromVideo === undefined;"), "true");

  // A size change out of sight, then shown again.
  RunJs(video.View(), "Window.StartSize(500, 400);");
  // The hidden state is waited for before EndSize is sent. Otherwise the visibility check at the
  // end could pass without the window ever having gone out of sight.
  EXPECT_TRUE(PumpUntil([&] { return !gtk_widget_get_visible(GTK_WIDGET(main->Window())); }, 30000));
  RunJs(video.View(), "Window.EndSize();");
  // Placed from the right edge again for the new width: 1920 - 500 - 10 = 1410, not at the 1510
  // recorded before the window filled the screen.
  EXPECT_TRUE(WaitForGeometry(main->Window(), {1410, 10, 500, 400})) << Describe(GeometryOf(main->Window()));
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(main->Window())));

  // Script for the second screen runs there; a failing one is logged.
  test::TempDir logs;
  ::setenv("KORVELA_DEBUG_LOG", (logs / "debug.log").c_str(), 1);
  // A plain pointer to a local object is registered here, so it must be cleared before the object
  // goes out of scope. Only EXPECT checks follow, which don't leave the test early, so the reset
  // at the end is reached.
  SetSecondScreenWindow(&video);
  RunJs(main->View(),
        "Window.ExcuteJsAtSlave('window.onSlave = 1;'); Window.ExcuteJsAtSlave('throw new Error(\"坏\")');");
  EXPECT_TRUE(PumpUntil([&] { return RunJs(video.View(), "return window.onSlave;") == "1"; }, 30000));
  // The entry has this same prefix although the script was sent with ExcuteJsAtSlave, so a search
  // of the log by the calling method's name would miss it.
  EXPECT_TRUE(PumpUntil(
      [&] { return test::ReadFile(logs / "debug.log").find("Error.ExcuteJsAtMaster: ") != std::string::npos; }, 30000))
      << test::ReadFile(logs / "debug.log");
  ::unsetenv("KORVELA_DEBUG_LOG");
  SetSecondScreenWindow(nullptr);
}

// Guards the two lists against drifting apart: a method declared for pages but not served, or
// served but not declared, makes the vectors differ. It needs no window, hence no fixture.
TEST(WindowCalls, EveryMethodOfTheWindowObjectIsServedAndNothingElse) {
  // A string_view holds no text of its own, so the names must outlive the loop that collects them.
  std::vector<std::string_view> api;
  for (const PageObject& object : PageObjects())
    if (object.globalName == "Window")
      for (const PageMethod& method : object.methods) api.push_back(method.name);
  std::vector<std::string_view> served = WindowMethodsServed();
  // The two lists may come in different orders. Sorting removes that difference but keeps
  // duplicates, so a name listed twice on one side only still fails.
  std::sort(api.begin(), api.end());
  std::sort(served.begin(), served.end());
  EXPECT_EQ(served, api);
}

// With the defaults this is a bare move. The pause after each event lets the window and the page
// handle it before the next one is sent, so that a drag is seen as separate steps.
void FakePointer(int x, int y, int button = 0, bool down = false) {
  test::FakePointerEvent(x, y, button, down);
  PumpFor(100);
}

// The window follows the pointer's travel: from (1600, 100) to (1400, 250) is -200 and +150, so a
// window at (1510, 10) ends at (1310, 160).
TEST_F(WebShell, MoveDragsTheMainWindowWhileTheButtonIsDownAndRemembersWhereItEnds) {
  auto main = harness->OpenMainForm();
  ASSERT_TRUE(PumpUntil([&] { return harness->state().IsLoadEnd(); }, 30000));
  RunJs(main->View(), "Window.SetSize(400, 300);");
  ASSERT_TRUE(WaitForGeometry(main->Window(), {1510, 10, 400, 300})) << Describe(GeometryOf(main->Window()));
  // The page asks for the drag from its own mouse-down, as a title bar would.
  RunJs(main->View(), "document.addEventListener('mousedown', function () { Window.Move(); });");

  // Moves there first with no button down, so the press lands on a pointer already inside the
  // window, which spans 1510 to 1910 across and 10 to 310 down.
  FakePointer(1600, 100);
  FakePointer(1600, 100, 1, true);
  // The page's call must reach the window while the button is still down.
  ASSERT_TRUE(PumpUntil([&] { return main->MoveDragActive(); }, 30000));
  // The drag goes with the press that started it, not with a made-up one.
  EXPECT_EQ(main->LastPressButton(), 1u);
  // GDK_CURRENT_TIME is zero and means no real timestamp. A different value shows that the time
  // was taken from an actual event.
  EXPECT_NE(main->LastPressTime(), static_cast<guint32>(GDK_CURRENT_TIME));
  PumpFor(100);
  // The last of the ten steps is at 1600 - 200 = 1400 and 100 + 150 = 250, the very point where
  // the button is then released.
  for (int step = 1; step <= 10; ++step) FakePointer(1600 - 20 * step, 100 + 15 * step);
  FakePointer(1400, 250, 1, false);
  EXPECT_TRUE(WaitForGeometry(main->Window(), {1310, 160, 400, 300})) << Describe(GeometryOf(main->Window()));
  // The remembered position is waited for separately, since it need not be updated at the moment
  // the window reaches its place.
  EXPECT_TRUE(PumpUntil([&] { return main->HistoryPos().x == 1310 && main->HistoryPos().y == 160; }, 10000))
      << main->HistoryPos().x << "," << main->HistoryPos().y;
  // The drag ends with the button. A move the window manager makes afterwards
  // (placing the window, the desktop's own move keys) is not the user's choice on
  // the page: the next size change goes back where the drag ended.
  EXPECT_TRUE(PumpUntil([&] { return !main->MoveDragActive(); }, 10000));
  // Moves the window through X and not through the page's calls, the way a window manager would.
  test::MoveXWindow(test::XidOfToplevel(GTK_WIDGET(main->Window())), 200, 300);
  ASSERT_TRUE(WaitForGeometry(main->Window(), {200, 300, 400, 300})) << Describe(GeometryOf(main->Window()));
  // That something does not happen can't be polled for. This leaves time for a late position event
  // to overwrite the remembered place before it is compared.
  PumpFor(300);
  EXPECT_EQ(main->HistoryPos().x, 1310);
  EXPECT_EQ(main->HistoryPos().y, 160);
  RunJs(main->View(), "Window.SetSize(500, 400);");
  // The window grows from its remembered corner. Placed from the right edge, as in the earlier
  // test, it would be at (1410, 10).
  EXPECT_TRUE(WaitForGeometry(main->Window(), {1310, 160, 500, 400})) << Describe(GeometryOf(main->Window()));
}

TEST_F(WebShell, HyperlinkOpensWithTheDesktopsDefaultHandler) {
  // A handler of this test's own is the desktop's default for https addresses.
  const fs::path opened = folder.path() / "opened.txt";
  // The script stores its first argument as it came. printf '%s' adds no line break, so the file
  // can be compared with the whole address.
  const fs::path script = folder.path() / "open.sh";
  test::WriteFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.string() + "'\n");
  // The desktop entry runs the script directly, so it needs the execute permission.
  fs::permissions(script, fs::perms::owner_all);
  fs::create_directories(test::TestRoot() / "data/applications");
  test::WriteFile(test::TestRoot() / "data/applications/korvela-test-open.desktop",
                  "[Desktop Entry]\nType=Application\nName=Open\nExec=" + script.string() +
                      " %u\nMimeType=x-scheme-handler/https;\n");
  fs::create_directories(test::TestRoot() / "home/.config");
  // This list lies under TestRoot() and not in the fixture's folder, and the next test writes the
  // same path. Each test therefore has to write the complete list it needs and must not build on
  // the other's.
  test::WriteFile(test::TestRoot() / "home/.config/mimeapps.list",
                  "[Default Applications]\nx-scheme-handler/https=korvela-test-open.desktop\n");

  auto main = harness->OpenMainForm();
  ASSERT_TRUE(PumpUntil([&] { return harness->state().IsLoadEnd(); }, 30000));
  // The ampersand would split the address if it went through a shell unquoted, so this also checks
  // that it arrives as one argument. Names under .invalid never resolve, so nothing can be fetched
  // from it.
  RunJs(main->View(), "Window.DoHyperlink('https://songs.invalid/list?id=7&lang=zh');");
  // Waits for content and not just for the file, because the shell creates the file before printf
  // has written to it.
  EXPECT_TRUE(PumpUntil([&] { return !test::ReadFile(opened).empty(); }, 30000));
  EXPECT_EQ(test::ReadFile(opened), "https://songs.invalid/list?id=7&lang=zh");
}

// Three kinds of address are told apart: the program's own page is shown and takes script, the
// service's page is shown but takes none, and a foreign page is handed to the desktop and not
// shown.
TEST_F(WebShell, TheMainViewShowsOnlyTheProgramsAndTheServicesPagesAndScriptGoesOnlyToItsOwn) {
  // A handler of this test's own is the desktop's browser for http addresses.
  const fs::path opened = folder.path() / "opened.txt";
  const fs::path script = folder.path() / "open.sh";
  test::WriteFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.string() + "'\n");
  fs::permissions(script, fs::perms::owner_all);
  fs::create_directories(test::TestRoot() / "data/applications");
  test::WriteFile(test::TestRoot() / "data/applications/korvela-test-browser.desktop",
                  "[Desktop Entry]\nType=Application\nName=Browser\nExec=" + script.string() +
                      " %u\nMimeType=x-scheme-handler/http;\n");
  fs::create_directories(test::TestRoot() / "home/.config");
  test::WriteFile(test::TestRoot() / "home/.config/mimeapps.list",
                  "[Default Applications]\nx-scheme-handler/http=korvela-test-browser.desktop\n");
  const std::string page = "<!DOCTYPE html><html><body>site</body></html>";
  // Both sites serve identical markup, so only the address can account for their different
  // treatment.
  test::LoopbackSite service(page), foreign(page);
  harness->browser().SetServiceAddresses({service.Url()});

  auto main = harness->OpenMainForm();
  // Copied into a string because WebKit owns the returned text and may replace it when the view
  // navigates.
  const std::string own = webkit_web_view_get_uri(main->View());
  const std::string login = "window.login = 'the user key';";
  // ExecuteScript is the program's own way in and the one under test. RunJs serves here to look at
  // the page whatever its address, as it does on the service's page below.
  main->ExecuteScript(login);
  EXPECT_EQ(RunJs(main->View(), "return window.login;"), "\"the user key\"");

  // A link to a foreign site goes to the desktop's browser; the program's page stays.
  RunJs(main->View(), "location.href = '" + foreign.Url() + "ad.html?x=1';");
  EXPECT_TRUE(PumpUntil([&] { return !test::ReadFile(opened).empty(); }, 30000));
  EXPECT_EQ(test::ReadFile(opened), foreign.Url() + "ad.html?x=1");
  // The address may change for a moment while the link is being turned away, so the test waits for
  // it to settle and for loading to end before it runs script again.
  EXPECT_TRUE(PumpUntil([&] { return webkit_web_view_get_uri(main->View()) == own; }, 30000));
  EXPECT_TRUE(PumpUntil([&] { return !webkit_web_view_is_loading(main->View()); }, 30000));
  main->ExecuteScript(login);
  EXPECT_EQ(RunJs(main->View(), "return window.login;"), "\"the user key\"");

  // The service's application page is shown, but gets no script lines.
  test::LoadWatcher loads(main->View());
  RunJs(main->View(), "location.href = '" + service.Url() + "app.html';");
  ASSERT_TRUE(loads.Wait());
  EXPECT_TRUE(PumpUntil([&] { return !webkit_web_view_is_loading(main->View()); }, 30000));
  EXPECT_EQ(webkit_web_view_get_uri(main->View()), service.Url() + "app.html");
  // This call is expected to have no effect: window.login stays undefined in the service's page,
  // so the user key doesn't reach it.
  main->ExecuteScript(login);
  EXPECT_EQ(RunJs(main->View(), "return [document.body.textContent, window.login === undefined];"), R"(["site",true])");

  // And from there a foreign site does not show either.
  test::WriteFile(opened, "");
  // The file was emptied just before this; with the first address still in it, the wait below
  // would end at once and prove nothing.
  RunJs(main->View(), "location.href = '" + foreign.Url() + "next.html';");
  EXPECT_TRUE(PumpUntil([&] { return !test::ReadFile(opened).empty(); }, 30000));
  EXPECT_TRUE(PumpUntil([&] { return webkit_web_view_get_uri(main->View()) == service.Url() + "app.html"; }, 30000));
  EXPECT_TRUE(PumpUntil([&] { return !webkit_web_view_is_loading(main->View()); }, 30000));
  EXPECT_EQ(RunJs(main->View(), "return document.body.textContent;"), "\"site\"");
}

TEST_F(WebShell, RightClickShowsNoContextMenu) {
  auto main = harness->OpenMainForm();
  ASSERT_TRUE(WaitForGeometry(main->Window(), {0, 0, 1920, 1080}));
  PumpFor(300);
  // A right click on the page, as the pointer device delivers it.
  GtkWidget* view = GTK_WIDGET(main->View());
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // gdk_event_free drops a reference to the event's window, so the event must be given one of
    // its own.
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = event->button.y = 200;
    // The window fills the screen from (0, 0), so root and window coordinates are the same number
    // here.
    event->button.x_root = event->button.y_root = 200;
    event->button.button = 3;
    // GTK and WebKit expect a pointer event to carry its device, and gdk_event_new leaves it
    // unset.
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  // Without this proof that the click arrived, a count of zero popups would also pass when the
  // page never saw the click.
  ASSERT_TRUE(PumpUntil([&] { return RunJs(main->View(), "return window.sawMenu === true;") == "true"; }, 30000))
      << "the right click did not reach the page ";
  PumpFor(500);
  int popups = 0;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l != nullptr; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    // GTK shows menus in toplevels of the popup type. The list also contains hidden toplevels, so
    // visibility has to be checked as well.
    if (gtk_window_get_window_type(w) == GTK_WINDOW_POPUP && gtk_widget_get_visible(GTK_WIDGET(w))) ++popups;
  }
  // Frees only the list; the windows in it still belong to GTK.
  g_list_free(toplevels);
  EXPECT_EQ(popups, 0);
}

TEST_F(WebShell, SplashClosesSoonAfterTheIndexPageLoads) {
  using Clock = std::chrono::steady_clock;
  TSplashForm* splash = TSplashForm::Show(harness->browser());
  // The optionals stay empty until the events occur, which separates "not yet" from any real time.
  std::optional<Clock::time_point> closedAt, loadedAt;
  // The plus sign turns the captureless lambda into a plain function pointer, as a C callback must
  // be. It gets closedAt by address, so that variable has to live until the window is destroyed.
  g_signal_connect(splash->Window(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer at) {
                     *static_cast<std::optional<Clock::time_point>*>(at) = Clock::now();
                   }),
                   &closedAt);
  test::LoadWatcher splashLoaded(splash->View());
  ASSERT_TRUE(splashLoaded.Wait());
  PumpFor(1600);  // a tick passes with no index page: the splash stays
  EXPECT_FALSE(closedAt.has_value());

  TMainForm main(harness->browser());
  // Set before the window is created, so the report of the first load cannot be missed. That is
  // why the form is built directly and not through OpenMainForm.
  main.AfterPageLoaded = [&] { loadedAt = Clock::now(); };
  main.CreateMainWindow();
  ASSERT_TRUE(PumpUntil([&] { return closedAt.has_value(); }, 60000));
  ASSERT_TRUE(loadedAt.has_value());
  EXPECT_GE(*closedAt, *loadedAt);
  // The splash looks for the page at each tick, so it may close almost a full tick after the load.
  // With ticks at 3000 and 4500, a page loaded at 3100 closes it 1400 ms later. The extra 250 ms
  // allow for a busy machine.
  EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(*closedAt - *loadedAt).count(), 1500 + 250);
}

TEST_F(WebShell, AMissingIndexPageEndsTheSplashWithAPageNamingTheFile) {
  // Takes away the page that SetUp wrote, leaving the rest of the folder as in the other tests.
  fs::remove(folder.path() / "ui" / "Index.kx");
  TSplashForm* splash = TSplashForm::Show(harness->browser());
  bool closed = false;
  g_signal_connect(splash->Window(), "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer at) { *static_cast<bool*>(at) = true; }), &closed);
  TMainForm main(harness->browser());
  bool started = false;
  main.AfterPageLoaded = [&] { started = true; };
  main.CreateMainWindow();
  ASSERT_TRUE(PumpUntil([&] { return closed; }, 60000)) << "the splash waits for a page that never comes";
  // The error page names Index.html, although the file removed above is Index.kx.
  const std::string missing = (folder.path() / "ui" / "Index.html").string();
  EXPECT_TRUE(PumpUntil(
      [&] { return RunJs(main.View(), "return document.body.innerText;").find(missing) != std::string::npos; }, 30000))
      << RunJs(main.View(), "return document.body.innerText;");
  // The error page is no page of the program: neither the service nor the player start.
  EXPECT_FALSE(started);
  // typeof gives "undefined" for a name that was never declared, where reading the name itself
  // would throw.
  EXPECT_EQ(RunJs(main.View(), "return typeof Player;"), "\"undefined\"");
  EXPECT_TRUE(test::SaveViewSnapshot(main.View(), fs::path(KORVELA_TEST_SHOTS_DIR) / "missing_index_page.png"));
}

TEST_F(WebShell, KeysTheFieldDoesNotTakeReachTheShortcuts) {
  test::WriteKxPage(folder.path() / "ui" / "Index.kx",
                    R"(<!DOCTYPE html><html><body><input id="field"><button id="b">b</button></body></html>)");
  auto main = harness->OpenMainForm();
  std::vector<std::string> shortcuts;
  main->OnShortcut = [&](const std::string& name) { shortcuts.push_back(name); };
  GtkWidget* view = GTK_WIDGET(main->View());
  // The keys below go to the view, so it must have GTK's focus first. At this point no field
  // inside the page is focused, so Space counts as a shortcut.
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_has_focus(view); }, 30000));

  test::PressKey(view, GDK_KEY_space, GdkModifierType(0));
  ASSERT_TRUE(PumpUntil([&] { return !shortcuts.empty(); }, 30000));
  EXPECT_EQ(shortcuts, std::vector<std::string>{"ShortcutPlay"});

  RunJs(main->View(), "document.getElementById('field').focus();");
  // The form learns about focus inside the page with a delay. A key pressed before that would be
  // judged by the old state and still start playback.
  ASSERT_TRUE(PumpUntil([&] { return main->FocusInEditable(); }, 30000));
  shortcuts.clear();
  // The order matters: a Space wrongly taken as a shortcut would come into the list ahead of F5's
  // entry and make the comparison below fail.
  test::PressKey(view, GDK_KEY_space, GdkModifierType(0));  // typed into the field
  test::PressKey(view, GDK_KEY_F5, GdkModifierType(0));     // reaches the table from a field
  ASSERT_TRUE(PumpUntil([&] { return !shortcuts.empty(); }, 30000));
  PumpFor(300);
  EXPECT_EQ(shortcuts, std::vector<std::string>{"ShortcutReplay"});
  EXPECT_EQ(RunJs(main->View(), "return document.getElementById('field').value;"), "\" \"");

  RunJs(main->View(), "document.getElementById('b').focus();");
  // A focused button takes no text, so leaving the field for it must clear the state even though
  // something in the page still has the focus.
  ASSERT_TRUE(PumpUntil([&] { return !main->FocusInEditable(); }, 30000));
}

// The field goes with its document, which tells nothing on the way out: in the
// next page Space is the shortcut again. Keys come from the X server, as typed.
TEST_F(WebShell, ANewPageGivesSpaceBackToTheShortcuts) {
  test::WriteKxPage(folder.path() / "ui" / "Index.kx",
                    R"(<!DOCTYPE html><html><body><input id="field"></body></html>)");
  test::WriteKxPage(folder.path() / "ui" / "Next.kx", kPage);
  auto main = harness->OpenMainForm();
  std::vector<std::string> shortcuts;
  main->OnShortcut = [&](const std::string& name) { shortcuts.push_back(name); };
  GtkWidget* view = GTK_WIDGET(main->View());
  test::FakePointerMoveTo(960, 540);  // the keyboard follows the pointer on a desktop without a window manager
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_has_focus(view); }, 30000));

  RunJs(main->View(), "document.getElementById('field').focus();");
  ASSERT_TRUE(PumpUntil([&] { return main->FocusInEditable(); }, 30000));
  // Sent through the X server, unlike PressKey, which is given the widget. It therefore depends on
  // the view really holding the keyboard focus.
  ASSERT_TRUE(test::FakeKeys("space"));
  // Shows that the field had taken the key before the shortcuts are checked; otherwise an empty
  // list could just mean that the key was lost.
  ASSERT_TRUE(PumpUntil(
      [&] { return RunJs(main->View(), "return document.getElementById('field').value;") == "\" \""; }, 30000))
      << "the typed key did not reach the field";
  EXPECT_TRUE(shortcuts.empty());

  // The page goes on to the next one while its field has the focus.
  test::LoadWatcher loaded(main->View());
  RunJs(main->View(), "location.href = 'Next.kx';");
  ASSERT_TRUE(loaded.Wait());
  // Loading a page may disturb the focus, so it is confirmed again before the second key is sent.
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_has_focus(view); }, 30000));
  ASSERT_TRUE(test::FakeKeys("space"));
  EXPECT_TRUE(PumpUntil([&] { return !shortcuts.empty(); }, 10000)) << "Space is still left to a field that is gone";
  EXPECT_EQ(shortcuts, std::vector<std::string>{"ShortcutPlay"});
  EXPECT_FALSE(main->FocusInEditable());
}

TEST_F(WebShell, EveryFrameOfTheProgramsPagesReportsLoadEnd) {
  // A web site's frame (an advertisement, say) loads too, but is no page of the program.
  test::LoopbackSite site("<p>a web site</p><script>window.parent.postMessage('site', '*');</script>");
  test::WriteKxPage(folder.path() / "ui" / "Index.kx",
                    R"(<!DOCTYPE html><html><body><iframe src="Frame.kx"></iframe><iframe src="about:blank"></iframe>
                       <iframe src=")" +
                        site.Url() + R"(ad.html"></iframe>
                       <script>window.addEventListener('message', function (e) { window.siteLoaded = e.data; });</script>
                       </body></html>)");
  test::WriteKxPage(folder.path() / "ui" / "Frame.kx", "<p>frame</p>");
  TMainForm main(harness->browser());
  int loads = 0;
  main.AfterPageLoaded = [&] { ++loads; };
  main.CreateMainWindow();
  // Waiting for at least two, then for the site's message, then a little longer gives a wrong
  // third report time to arrive. Stopping at exactly two would pass too early.
  EXPECT_TRUE(PumpUntil([&] { return loads >= 2; }, 60000));
  EXPECT_TRUE(PumpUntil([&] { return RunJs(main.View(), "return window.siteLoaded;") == "\"site\""; }, 60000));
  PumpFor(500);
  EXPECT_EQ(loads, 2);  // the index page and its frame; not the blank frame, not the web site
}

// The build's own pages load with their module scripts, style sheets and text
// tables through the scheme, and take the program's calls once they have run.
TEST_F(WebShell, TheBuiltPagesLoadTheirScriptsAndTakeTheProgramsCalls) {
  // SetUp has already put its small Index.kx and Video.kx here, so the copy has to be allowed to
  // overwrite them.
  fs::copy(fs::path(KORVELA_TEST_DIST_DIR) / "ui", folder.path() / "ui",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  auto main = harness->OpenMainForm();
  // The first script keeps early calls until the modules have run and replayed them.
  ASSERT_TRUE(
      PumpUntil([&] { return RunJs(main->View(), "return window.__korvelaPending === null;") == "true"; }, 60000))
      << RunJs(main->View(), "return document.documentElement.outerHTML.length;");
  // Calls and readings go in one script, so the result describes the page right after the calls.
  // The "grid" value comes from the style sheet and so shows that it was loaded and applied.
  EXPECT_EQ(RunJs(main->View(), R"(
    PlayerUI.SetTitle('月亮代表我的心', '邓丽君');
    PlayOrdersUI.Add([{OrderId: 7, OrdNo: 1, Song: {SongNumber: '100001', SongName: '月亮代表我的心', SingerName: '邓丽君'}}]);
    PlayOrdersUI.SetDoing(7, '100001');
    return [document.getElementById('now-title').textContent,
            document.querySelectorAll('#queue-list [data-row]').length,
            document.querySelector('#queue-list .playing') !== null,
            document.querySelector('[data-view="queue"]').textContent.trim().length > 0,
            getComputedStyle(document.querySelector('.playerbar')).display];)"),
            R"(["月亮代表我的心",1,true,true,"grid"])");

  TWebWindowForm video(harness->browser(), "Video");
  video.Create();
  EXPECT_TRUE(PumpUntil([&] { return RunJs(video.View(), "return typeof window.VideoUI;") == "\"object\""; }, 60000));
  EXPECT_EQ(RunJs(video.View(),
                  "VideoUI.SetLanguage('en'); VideoUI.SetNext('晴天', '周杰伦'); "
                  "return document.getElementById('next').textContent;"),
            "\"Next: 晴天 – 周杰伦\"");
  // How phones join, on the TV; while wrong codes have stopped pairing, the TV says so.
  video.CoverRect(0, 0, 1280, 720);
  gtk_widget_show_all(GTK_WIDGET(video.Window()));
  PumpFor(300);
  // The hidden flag alone doesn't say whether an element takes up room on the screen, so its
  // measured height is checked too.
  const std::string join = R"(
    const g = document.getElementById('join-guessed');
    return [!document.getElementById('join').hidden, document.getElementById('join-code').textContent,
            !g.hidden && g.getBoundingClientRect().height > 0, g.textContent];)";
  EXPECT_EQ(RunJs(video.View(),
                  "VideoUI.SetGuests('http://192.168.1.5:8686/', '204861', ['101', '010', '101'], true);" + join),
            R"([true,"204861",true,"Many wrong pairing codes"])");
  EXPECT_TRUE(test::SaveViewSnapshot(video.View(), fs::path(KORVELA_TEST_SHOTS_DIR) / "tv_many_wrong_codes.png"));
  // textContent also returns the text of hidden elements. The third value turns false while the
  // text still follows the new language.
  EXPECT_EQ(RunJs(video.View(),
                  "VideoUI.SetLanguage('zh-CN'); VideoUI.SetGuests('http://192.168.1.5:8686/', '731905', "
                  "['101', '010', '101'], false);" +
                      join),
            R"([true,"731905",false,"多次输错配对码"])");
  // While a song is recorded, the TV says so in a corner; the player bar, too.
  const std::string rec = R"(
    const r = document.getElementById('rec');
    return [!r.hidden && r.getBoundingClientRect().width > 0, r.textContent];)";
  // Clears the guests' details first, so that the recording mark is checked together with a song
  // title and without the pairing code.
  EXPECT_EQ(RunJs(video.View(),
                  "VideoUI.SetGuests('', '', [], false); VideoUI.SetTitle('月亮代表我的心', '邓丽君'); "
                  "VideoUI.SetRecording(true);" +
                      rec),
            R"([true,"● REC"])");
  EXPECT_TRUE(test::SaveViewSnapshot(video.View(), fs::path(KORVELA_TEST_SHOTS_DIR) / "tv_recording.png"));
  EXPECT_EQ(RunJs(video.View(), "VideoUI.SetRecording(false);" + rec), R"([false,"● REC"])");
  // The first three readings are stored before recording is switched off, so the array holds the
  // button's state in both phases.
  EXPECT_EQ(RunJs(main->View(), R"(
    PlayerUI.SetRecording(1, 1);
    const b = document.getElementById('btn-record');
    const on = [b.getAttribute('aria-pressed'), b.classList.contains('recording'), b.textContent.trim()];
    PlayerUI.SetRecording(1, 0);
    return on.concat([b.classList.contains('recording'), b.textContent.trim()]);)"),
            R"(["true",true,"录音中",false,"录音"])");
}

TEST_F(WebShell, LocalSchemeServesOnlyThePagesFilesAndRefusesTheRest) {
  const fs::path ui = folder.path() / "ui";
  // The third argument is the type stored with the content, given here without a leading dot and
  // for the style sheet with one; both are expected to work.
  test::WriteKxPage(ui / "app.kx", "window.appLoaded = true;", "js");
  test::WriteKxPage(ui / "style.kx", "body{}", ".css");
  test::WriteFile(ui / "pic.png", "\x89PNG....");
  test::WriteFile(ui / "icon.svg", "<svg/>");
  test::WriteFile(ui / "font.woff2", "wOF2");
  test::WriteFile(ui / "table.json", "{}");
  fs::create_directories(ui / "my folder");
  test::WriteFile(ui / "my folder" / "x.js", "1+1;");
  // What lies beside the pages, and what is no page or asset inside them.
  test::WriteKxPage(folder.path() / "ikx.dat", "songs", "db");
  test::WriteFile(folder.path() / "linkbook.conf", "[Link]");
  test::WriteFile(folder.path() / "update.ini", "[Update]");
  fs::create_directories(folder.path() / "data" / "cache");
  test::WriteFile(folder.path() / "data" / "cache" / "page.html", "<p>cached</p>");
  // From here each file fails for a single reason: packed content under a .dat name, no stored
  // type, a stored type that isn't served, an upper-case extension, and an extension that isn't
  // served.
  test::WriteKxPage(ui / "songs.dat", "songs", "html");
  test::WriteKxPage(ui / "plain.kx", "plain", "");
  test::WriteKxPage(ui / "data.kx", "songs", "dat");
  test::WriteFile(ui / "pic.PNG", "\x89PNG....");
  test::WriteFile(ui / "notes.txt", "notes");
  test::TempDir elsewhere;
  test::WriteFile(elsewhere / "secret.html", "secret");

  auto main = harness->OpenMainForm();
  EXPECT_EQ(std::string(webkit_web_view_get_uri(main->View())), LocalUrlFromPath(ui / "Index.kx"));
  // Each entry holds status, content type and length in bytes. The length is that of the unpacked
  // content: "window.appLoaded = true;" is 24 bytes. The last two entries cover an escaped space
  // and a query that must not take part in finding the file.
  const std::pair<std::string, nlohmann::json> served[] = {
      {"app.kx", {200, "application/javascript", 24}},
      {"style.kx", {200, "text/css", 6}},
      {"pic.png", {200, "image/png", 8}},
      {"icon.svg", {200, "image/svg+xml", 6}},
      {"font.woff2", {200, "font/woff2", 4}},
      {"table.json", {200, "application/json", 2}},
      {"my%20folder/x.js", {200, "application/javascript", 4}},
      {"app.kx?v=3", {200, "application/javascript", 24}},
  };
  // A plain ../ is resolved by the URL parser before the request is made. In ..%2F the slash is
  // escaped, so the parser leaves it alone and the scheme's handler has to deal with it.
  const std::string refused[] = {
      "../ikx.dat",
      "../linkbook.conf",
      "../update.ini",
      "../data/cache/page.html",
      LocalUrlFromPath(folder.path() / "ikx.dat"),
      LocalUrlFromPath(ui / ".." / "linkbook.conf"),
      "local://" + (ui / "..%2Fupdate.ini").string(),
      "songs.dat",
      "plain.kx",
      "data.kx",
      "pic.PNG",
      "notes.txt",
      "missing.kx",
      LocalUrlFromPath(elsewhere / "secret.html"),
  };
  nlohmann::json addresses = nlohmann::json::array();
  for (const auto& [address, expected] : served) addresses.push_back(address);
  // Served addresses go first and refused ones after them; the checks below walk through the
  // results in the same order.
  for (const std::string& address : refused) addresses.push_back(address);
  // The JSON dump of the addresses is also a valid JavaScript array literal, so it can go straight
  // into the loop. A refusal makes fetch throw, which the script records as a word instead of a
  // status.
  const nlohmann::json r = nlohmann::json::parse(RunJs(main->View(), R"(
    async function get(u) {
      try {
        const res = await fetch(u);
        const body = await res.arrayBuffer();
        return [res.status, res.headers.get('content-type'), body.byteLength];
      } catch (e) { return 'refused'; }
    }
    const out = [document.contentType];
    for (const u of )" + addresses.dump() + R"() out.push(await get(u));
    return out;)"));
  ASSERT_TRUE(r.is_array()) << r;
  // One entry for the document's own type comes before the addresses: 1 + 8 + 14 = 23. A short
  // answer stops the test here, before the indexing below could run past its end.
  ASSERT_EQ(r.size(), 1 + addresses.size()) << r;
  EXPECT_EQ(r[0], "text/html");
  size_t i = 1;
  for (const auto& [address, expected] : served) {
    const nlohmann::json& got = r[i++];
    // A refused address comes back as a string, which can't be indexed like an array, so the test
    // stops here and names the address.
    ASSERT_TRUE(got.is_array()) << address << ": " << got;
    EXPECT_EQ(got[0], expected[0]) << address;
    // Only the beginning is compared, since a content type may go on with parameters such as a
    // charset.
    EXPECT_EQ(got[1].get<std::string>().substr(0, expected[1].get<std::string>().size()), expected[1]) << address;
    EXPECT_EQ(got[2], expected[2]) << address;
  }
  for (const std::string& address : refused) EXPECT_EQ(r[i++], "refused") << address;
}

}  // namespace
}  // namespace korvela
