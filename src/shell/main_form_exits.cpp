// The main window's ways out that the page asks for: the ordinary close and the
// quit that stops the service and the player first (the installer start is in
// main_form_installer.cpp, apart from the service's records).
#include "player/play_data.h"
#include "service/telnet_data.h"
#include "shell/main_form.h"

namespace korvela {

void TMainForm::Close() {
  // Queued by GTK: the window goes once the current page call has returned, and
  // its destroy event runs the close of the program (OnClosed).
  if (window_ != nullptr) gtk_window_close(window_);
}

void TMainForm::QuitApplication() {
  if (TTelnetDataDM* telnet = TelnetDataDM()) telnet->Stop();
  if (TPlayDataDM* playData = PlayDataDM()) playData->Player().Finalize();
  Close();
}

}  // namespace korvela
