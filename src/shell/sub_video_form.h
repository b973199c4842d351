#pragma once

#include <functional>

#include "player/second_screen.h"
#include "shell/web_window.h"

namespace korvela {

class TVideoSurface;

// The second-screen window: the "Video" page over the second monitor, red until
// the page paints. Closing it only hides it; the player's second screen decides
// when it shows.
class TSubVideoForm : public TWebWindowForm, public ISubVideoWindow {
 public:
  // `video` gives the program's video surface, or null while there is none: the
  // video moves into this window while it shows and back to the main page after.
  using TVideoSource = std::function<TVideoSurface*()>;

  TSubVideoForm(TBrowserContext& browser, TVideoSource video);
  ~TSubVideoForm() override;

  // Makes the window (hidden) and loads its page.
  void CreateSubVideo();

  void SetBounds(const TRect& bounds) override { CoverRect(bounds.Left, bounds.Top, bounds.Width(), bounds.Height()); }
  void Show() override;
  void Hide() override;
  bool Shown() const;
  // Takes the video in when shown (for a surface made after the window showed).
  void TakeVideo();

 private:
  TVideoSource video_;

  static gboolean OnDelete(GtkWidget* widget, GdkEvent* event, gpointer self);
};

// Makes second-screen windows for the player's second screen.
TSecondScreen::TWindowFactory SubVideoFactory(TBrowserContext& browser, TSubVideoForm::TVideoSource video);

}  // namespace korvela
