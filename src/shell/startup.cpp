#include "shell/startup.h"

#include <gtk/gtk.h>

#include <memory>

#include "platform/folders.h"
#include "platform/single_instance.h"
#include "platform/x11_input_idle.h"
#include "shell/browser_context.h"
#include "shell/gdk_screen_info.h"
#include "shell/main_form.h"
#include "shell/pending_update.h"
#include "shell/splash_form.h"
#include "cache/down_tester.h"
#include "service/telnet_data.h"
#include "state/main_data.h"
#include "state/run_infos.h"

namespace korvela {

int RunKorvela(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const std::filesystem::path folder = ProgramFolder();
  TBrowserContext browser(folder, folder / "webext");

  TSingleInstance instance(ProgramFile());
  if (instance.CheckRunOnce([] {
        if (TMainForm* main = MainForm()) main->Present();
      }))
    return 0;
  if (CheckPendingUpdate(folder, ProgramFile())) return 0;

  g_set_application_name("Korvela");
  gtk_window_set_default_icon_name("korvela");
  BrowserEngineInfo engine = GetBrowserEngineInfo();
  engine.Version = BrowserEngineVersion();
  SetBrowserEngineInfo(engine);

  // Created in this order; each later one uses the earlier ones.
  MainDataParts parts;
  parts.screen = std::make_unique<TGdkScreenInfo>();
  parts.tester = std::make_unique<TDownTester>();
  auto mainData = std::make_unique<TMainDataDM>(std::move(parts));
  // The session's idle time, for the status report (and the player's idle viewer).
  const std::shared_ptr<IInputIdle> inputIdle = NewX11InputIdle();
  TTelnetParts telnetParts;
  telnetParts.inputIdle = inputIdle;
  auto telnetData = std::make_unique<TTelnetDataDM>(std::move(telnetParts));
  // The player module takes its place here when its subsystem arrives.
  auto mainForm = std::make_unique<TMainForm>(browser);
  // Each page of the program that finishes loading (re)starts the connection.
  mainForm->AfterPageLoaded = [&telnetData] { telnetData->Start(); };
  mainForm->OnClosed = [&telnetData, &mainForm] {
    telnetData->Stop();
    if (!mainForm->ForcedExit()) telnetData->DoLogOut(true);
    gtk_main_quit();
  };
  mainForm->CreateMainWindow();
  TSplashForm::Show(browser);

  gtk_main();
  mainForm.reset();
  telnetData.reset();  // waits for the log-out still on the wire
  mainData.reset();
  return 0;
}

}  // namespace korvela
