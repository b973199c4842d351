#include "shell/main_form.h"

#include "platform/debug_log.h"
#include "platform/startup_trace.h"
#include "player/lum_screen.h"
#include "player/play_data.h"
#include "shell/shortcut_actions.h"
#include "shell/virtual_keys.h"
#include "state/default_settings.h"
#include "state/main_data.h"

namespace korvela {
namespace {

TMainForm* theMainForm = nullptr;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Whether mouse button `button` (1 to 5) is down now, wherever the pointer is.
bool ButtonDown(GtkWindow* window, guint button) {
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window))));
  if (pointer == nullptr || button < 1 || button > 5) return false;
  GdkModifierType state = static_cast<GdkModifierType>(0);
  gdk_device_get_state(pointer, gdk_screen_get_root_window(gtk_window_get_screen(window)), nullptr, &state);
  return (state & (GDK_BUTTON1_MASK << (button - 1))) != 0;
}

}  // namespace

TMainForm* MainForm() { return theMainForm; }

TMainForm::TMainForm(TBrowserContext& browser) : TWebWindowForm(browser, "Index") { theMainForm = this; }

TMainForm::~TMainForm() {
  EndMoveDrag();
  if (TLumScreen* screen = LumScreen()) screen->ReleaseCursor();
  if (TMainDataDM* data = MainDataDM(); data != nullptr && data->MyWindow() == this) data->SetMyWindow(nullptr);
  if (theMainForm == this) theMainForm = nullptr;
}

void TMainForm::CreateMainWindow() {
  Create();
  FForcedExit = false;
  FHistoryPos = {-1, -1};
  gtk_window_set_title(window_, "Korvela");
  g_signal_connect(window_, "configure-event", G_CALLBACK(OnConfigure), this);
  g_signal_connect(window_, "draw", G_CALLBACK(OnDraw), this);
  // The events of the service, player and lists are connected to their page calls
  // here as those modules arrive.
  if (TMainDataDM* data = MainDataDM()) data->SetMyWindow(this);
  CoverPrimaryMonitor();
  gtk_widget_show(GTK_WIDGET(window_));
  // The second-screen window opens here when a second monitor exists.
  if (AfterCreate) AfterCreate();
}

void TMainForm::ChangeSize(int AWidth, int AHeight) {
  if (window_ == nullptr) return;
  const TLumMonitor* monitor0 = LumScreen() != nullptr ? LumScreen()->GetMonitor(0) : nullptr;
  if (monitor0 == nullptr) return;
  WindowPoint current;
  gtk_window_get_position(window_, &current.x, &current.y);
  const ChangeSizePlan plan =
      PlanChangeSize(AWidth, AHeight, monitor0->Width(), monitor0->Height(), FHistoryPos, current);
  FHistoryPos = plan.historyPos;
  EndMoveDrag();
  if (plan.coverMonitor) {
    CoverPrimaryMonitor();
    return;
  }
  CoverRect(plan.rect.left, plan.rect.top, plan.rect.width, plan.rect.height);
}

void TMainForm::StartMoveDrag() {
  if (window_ == nullptr) return;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = gdk_seat_get_pointer(seat);
  if (pointer == nullptr) return;
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // Free the pointer from the page's press, then let the window follow it with
  // the button of that press and its time, as the window manager expects.
  gdk_seat_ungrab(seat);
  const guint button = LastPressButton() != 0 ? LastPressButton() : 1;
  EndMoveDrag();
  moveDragActive_ = true;
  moveDragButton_ = button;
  // The window manager (or GDK in its place) holds the pointer during the drag, so
  // no release reaches the window: the button's state tells when the drag ends.
  moveDragWatch_ = g_timeout_add(50, OnMoveDragWatch, this);
  gtk_window_begin_move_drag(window_, static_cast<gint>(button), x, y, LastPressTime());
}

void TMainForm::RememberPosition() {
  if (window_ != nullptr) gtk_window_get_position(window_, &FHistoryPos.x, &FHistoryPos.y);
}

void TMainForm::EndMoveDrag() {
  if (moveDragWatch_ != 0) g_source_remove(moveDragWatch_);
  moveDragWatch_ = 0;
  moveDragActive_ = false;
  moveDragButtonUp_ = false;
}

gboolean TMainForm::OnMoveDragWatch(gpointer data) {
  auto* self = static_cast<TMainForm*>(data);
  if (self->window_ != nullptr && ButtonDown(self->window_, self->moveDragButton_)) return G_SOURCE_CONTINUE;
  // The move that the last motion asked for may still be on its way when the button
  // goes up: one more look, then the place where the user let go is the remembered one.
  if (self->window_ != nullptr && !self->moveDragButtonUp_) {
    self->moveDragButtonUp_ = true;
    return G_SOURCE_CONTINUE;
  }
  self->RememberPosition();
  self->moveDragWatch_ = 0;
  self->EndMoveDrag();
  return G_SOURCE_REMOVE;
}

void TMainForm::Present() {
  if (window_ == nullptr) return;
  DebugLog("TMainForm.Present");
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void TMainForm::DispatchExtensionMessage(const std::string& name, const PageArgs& args, TPageReply& reply) {
  if (!FPageCalls.Dispatch(name, args, reply)) TWebWindowForm::DispatchExtensionMessage(name, args, reply);
}

void TMainForm::OnLoadEnd(const std::string& address) {
  if (crm != nullptr) gtk_widget_grab_focus(GTK_WIDGET(crm));
  if (address == "about:blank" || StartsWith(address, "http://") || StartsWith(address, "https://")) return;
  DebugLog("TMainForm.LoadEnd: " + address);
  TraceStartup("LoadEnd");
  if (TMainDataDM* data = MainDataDM()) data->SetIsLoadEnd(true);
  // The service connection starts and the player initialises here.
  if (AfterPageLoaded) AfterPageLoaded();
}

void TMainForm::OnOwnPageFailed() {
  // The error page stands instead: the splash must not wait for a page that never comes.
  if (TMainDataDM* data = MainDataDM()) data->SetIsLoadEnd(true);
}

void TMainForm::OnRawKeyDown(int modifierCode, int virtualKey) {
  if (!KeyReachesShortcuts(modifierCode, virtualKey, FocusInEditable())) return;
  TMainDataDM* data = MainDataDM();
  if (data == nullptr) return;
  const auto it = data->Shortcuts().find(ShortcutCode(modifierCode, virtualKey));
  if (it == data->Shortcuts().end()) return;
  if (OnShortcut) OnShortcut(it->second);
  if (TPlayDataDM* play = PlayDataDM()) PerformShortcut(it->second, play->Player());
}

void TMainForm::OnVideoRect(const TVideoRect& rect) {
  if (OnVideoRectChanged) OnVideoRectChanged(rect);
}

void TMainForm::OnDestroyed() {
  // The pointer may leave the primary monitor again once the program's window is gone.
  if (TLumScreen* screen = LumScreen()) screen->ReleaseCursor();
  // The owner stops the service connection and logs out unless ForcedExit().
  if (OnClosed) OnClosed();
}

gboolean TMainForm::OnDraw(GtkWidget*, cairo_t*, gpointer) {
  // Every paint keeps the pointer on the primary monitor (a no-op while it already is).
  if (TLumScreen* screen = LumScreen()) screen->ConfineCursorToPrimary();
  return FALSE;
}

gboolean TMainForm::OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<TMainForm*>(data);
  // A drag started by the page moves the window; where it ends is remembered. Moves
  // after it (the window manager's own) leave the user's choice alone.
  if (self->moveDragActive_) self->RememberPosition();
  return FALSE;
}

}  // namespace korvela
