/*
 * Runs the second-screen window: the factory builds it hidden, Show and Hide move the program's
 * video along with the window's visibility, and a close request ends in Hide. The surface is asked
 * for at each use and not kept, since it can appear after this window does.
 */
#include "shell/sub_video_form.h"

#include "shell/video_surface.h"

namespace korvela {

TSubVideoForm::TSubVideoForm(TBrowserContext& browser, TVideoSource video)
    : TWebWindowForm(browser, "Video"), video_(std::move(video)) {}

TSubVideoForm::~TSubVideoForm() = default;

void TSubVideoForm::CreateSubVideo() {
  Create();
  gtk_window_set_title(window_, "SubVideoForm");
  // Red shows until the page paints its own background.
  const GdkRGBA red{1.0, 0.0, 0.0, 1.0};
  webkit_web_view_set_background_color(crm, &red);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: rgb(255, 0, 0); }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The style context holds its own reference to the provider, so this one can go.
  g_object_unref(css);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  // Its page's script calls and the main page's "run at slave" reach it from now on.
  SetSecondScreenWindow(this);
}

void TSubVideoForm::Show() {
  if (window_ == nullptr) return;
  gtk_widget_show(GTK_WIDGET(window_));
  // Comes after the show, because TakeVideo does nothing for a window that is not visible.
  TakeVideo();
}

bool TSubVideoForm::Shown() const { return window_ != nullptr && gtk_widget_get_visible(GTK_WIDGET(window_)); }

void TSubVideoForm::TakeVideo() {
  // An empty function and a null result both mean there is no surface yet.
  TVideoSurface* video = video_ ? video_() : nullptr;
  if (video != nullptr && Shown()) video->MoveVideoTo(GTK_WIDGET(window_));
}

void TSubVideoForm::Hide() {
  if (window_ == nullptr) return;
  gtk_widget_hide(GTK_WIDGET(window_));
  if (TVideoSurface* video = video_ ? video_() : nullptr) video->ReturnVideoToMainPage();
}

gboolean TSubVideoForm::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<TSubVideoForm*>(self)->Hide();
  // TRUE stops GTK's default handling, which would destroy the window.
  return TRUE;
}

TSecondScreen::TWindowFactory SubVideoFactory(TBrowserContext& browser, TSubVideoForm::TVideoSource video) {
  // The browser context is held by reference and must outlive the factory.
  return [&browser, video]() -> std::unique_ptr<ISubVideoWindow> {
    auto form = std::make_unique<TSubVideoForm>(browser, video);
    form->CreateSubVideo();
    return form;
  };
}

}  // namespace korvela
