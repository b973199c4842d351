// The service's two commands that end or replace the running program.
#include <exception>
#include <thread>

#include "bridge/ui_application.h"
#include "platform/debug_log.h"
#include "platform/folders.h"
#include "platform/main_thread.h"
#include "player/play_data.h"
#include "service/telnet_data.h"
#include "state/app_setting.h"
#include "shell/main_form.h"
#include "update/update_launcher.h"

namespace korvela {
namespace {

TKxMessage ForcedOfflineMessage() {
  TKxMessage message;
  message.Text = "您的账号在另一地点登录，程序将被强行关闭！";
  message.CanClose = false;
  message.IsModal = true;
  message.DefaultButton = 0;
  message.Buttons.push_back({"ID_YES", "确定", "Application.Close()", ""});
  return message;
}

// Said once for each new release: the package manager, not the program, updates
// a program folder the user cannot write.
constexpr const char* kPackageManagerUpdatesText =
    "新版本已发布。本机的 Korvela 由系统的软件包管理器安装，请用它更新。";
constexpr const char* kToldPackageKey = "PackageManagerToldOf";

void TellPackageManagerUpdates(const std::string& packageId) {
  TLumAppSetting settings;
  if (settings.GetAsString(kToldPackageKey, "") == packageId) {
    DebugLog("TMainForm.UpdateApp: the package manager's update was told of before");
    return;
  }
  settings.SetAsString(kToldPackageKey, packageId);
  DebugLog("TMainForm.UpdateApp: a newer package is out; this installation is updated by its package manager");
  TKxMessage message;
  message.Text = kPackageManagerUpdatesText;
  message.CanClose = true;
  TUIApplication::ShowMessage(message);
}

}  // namespace

void TMainForm::DoForcedOffline(TTelnetDataDM& telnet, TPlayDataDM* playData) {
  DebugLog("TMainForm.DoForcedOffline");
  // The close that follows skips the log-out: the service has already let go of the user.
  FForcedExit = true;
  telnet.Stop();
  if (playData != nullptr) playData->Player().Finalize();
  TUIApplication::ShowMessage(ForcedOfflineMessage());
}

void TMainForm::UpdateApp(const TUpdateResult& UpdateInfo) {
  if (UpdateInfo.ReleaseDate == 0 || UpdateInfo.PackageId.empty()) return;
  // The installed package's id takes the digests of the program and its parts:
  // file reading that stays off the main thread. The thread only reads the
  // notice it was given and the program folder, and starts the update program.
  std::thread([UpdateInfo, program = ProgramFile(), ours = ProgramFolderIsTheUsers()] {
    try {
      if (!ours) {
        if (IsNewerPackage(UpdateInfo, GetLocalUpdateInfo(program)))
          PostToMainThread([id = UpdateInfo.PackageId] { TellPackageManagerUpdates(id); });
        return;
      }
      const bool started = StartUpdateWhenNewer(UpdateInfo, program);
      DebugLog(started ? "TMainForm.UpdateApp: the update program started"
                       : "TMainForm.UpdateApp: the update program was not started");
    } catch (const std::exception& e) {
      DebugLog(std::string("Error.UpdateApp: ") + e.what());
    }
  }).detach();
}

}  // namespace korvela
