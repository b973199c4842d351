/*
 * Shows a splash window that polls the application state and frees itself once loading has ended.
 */
#include "shell/splash_form.h"

#include "state/main_data.h"

namespace korvela {

TSplashForm::TSplashForm(TBrowserContext& browser) : TWebWindowForm(browser, "Splash") {}

TSplashForm::~TSplashForm() {
  // A window closed before loading ends still has its tick pending, which would run on a freed
  // form.
  if (timer_ != 0) g_source_remove(timer_);
}

TSplashForm* TSplashForm::Show(TBrowserContext& browser) {
  auto* splash = new TSplashForm(browser);
  splash->Create();
  splash->CoverPrimaryMonitor();
  gtk_widget_show(GTK_WIDGET(splash->window_));
  splash->timer_ = g_timeout_add(1500, OnTick, splash);
  return splash;
}

gboolean TSplashForm::OnTick(gpointer data) {
  auto* self = static_cast<TSplashForm*>(data);
  TMainDataDM* state = MainDataDM();
  if (state == nullptr || !state->IsLoadEnd()) return G_SOURCE_CONTINUE;
  // Cleared before the destroy, because the destructor runs inside it and must not remove the
  // source that is now running.
  self->timer_ = 0;
  gtk_widget_destroy(GTK_WIDGET(self->window_));  // frees the form through OnDestroyed
  return G_SOURCE_REMOVE;
}

void TSplashForm::OnDestroyed() { delete this; }

}  // namespace korvela
