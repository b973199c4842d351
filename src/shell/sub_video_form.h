#pragma once

#include "player/second_screen.h"
#include "shell/web_window.h"

namespace korvela {

// The second-screen window: the "Video" page over the second monitor, red until
// the page paints. Closing it only hides it; the player's second screen decides
// when it shows.
class TSubVideoForm : public TWebWindowForm, public ISubVideoWindow {
 public:
  explicit TSubVideoForm(TBrowserContext& browser);
  ~TSubVideoForm() override;

  // Makes the window (hidden) and loads its page.
  void CreateSubVideo();

  void SetBounds(const TRect& bounds) override { CoverRect(bounds.Left, bounds.Top, bounds.Width(), bounds.Height()); }
  void Show() override;
  void Hide() override;

 private:
  static gboolean OnDelete(GtkWidget* widget, GdkEvent* event, gpointer self);
};

// Makes second-screen windows for the player's second screen.
TSecondScreen::TWindowFactory SubVideoFactory(TBrowserContext& browser);

}  // namespace korvela
