#pragma once

#include "shell/web_window.h"

namespace korvela {

// The splash page over the primary monitor until the index page has loaded: a
// 1500 ms tick checks the load-end flag and then closes and frees the window.
class TSplashForm : public TWebWindowForm {
 public:
  explicit TSplashForm(TBrowserContext& browser);
  ~TSplashForm() override;

  // Makes, shows and hands over a splash window; it frees itself when it closes.
  static TSplashForm* Show(TBrowserContext& browser);

 protected:
  void OnDestroyed() override;

 private:
  guint timer_ = 0;
  static gboolean OnTick(gpointer self);
};

}  // namespace korvela
