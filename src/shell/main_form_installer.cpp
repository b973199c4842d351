// The installer start that the page asks for (Application.Install).
#include "shell/browser_context.h"
#include "shell/main_form.h"
#include "state/main_data.h"
#include "update/update_launcher.h"

namespace korvela {

void TMainForm::StartInstaller() {
  TMainDataDM* data = MainDataDM();
  if (data == nullptr) return;
  const TInstallInfo info = data->InstallInfo();
  // The installer beside the program whose pages this window shows.
  RunInstaller(info.Url, info.Necessary, browser_.ProgramFolder() / ProgramFile().filename());
  if (info.Necessary == 2) QuitApplication();
}

}  // namespace korvela
