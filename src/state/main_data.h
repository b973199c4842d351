#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/screen_info.h"
#include "state/app_setting.h"
#include "state/module_parts.h"
#include "state/user_records.h"

namespace korvela {

// What the application state owns from other subsystems, handed in at creation.
struct MainDataParts {
  std::unique_ptr<IScreenInfo> screen;  // none: no monitors known
  std::unique_ptr<ISpeedTester> tester;
};

// The application state: the settings vocabulary and first-run defaults, the
// page's bulk settings, "used" flags, the shortcut table, named state values, the
// logged-in user with its change events, and the program's version answers.
// Lives on the main thread for the whole run; reachable through MainDataDM().
class TMainDataDM {
 public:
  explicit TMainDataDM(MainDataParts parts = {});
  ~TMainDataDM();
  TMainDataDM(const TMainDataDM&) = delete;
  TMainDataDM& operator=(const TMainDataDM&) = delete;

  // Settings and flags (each call uses its own store object).
  std::string GetAppSettings(const std::string& settingJson);  // throws SettingsJsonError on a non-object
  bool SetAppSettings(const std::string& keyValues);
  bool SetUsed(const std::string& name, bool value);
  bool GetUsed(const std::string& name);
  int32_t GetSettingAsInteger(const std::string& keyName, int32_t defaultValue);
  bool GetSettingAsBoolean(const std::string& keyName, bool defaultValue);

  // "DISPLAY_COUNT", "FORCE_INSTALL"; -1 for any other name (compared exactly).
  int32_t GetState(const std::string& fieldName) const;

  // Shortcut code -> setting key name.
  const std::map<int32_t, std::string>& Shortcuts() const { return FShortcuts; }
  // Rebuilds the table from the settings; throws at a code already taken, keeping
  // the pairs before it.
  void LoadShortcuts();

  // The logged-in user.
  const TKxUser& MyInfo() const { return FMyInfo; }
  void SetMyInfo(const TKxUser& value);
  TKxVip MyVip() const { return FMyInfo.Vip; }
  void SetMyVip(const TKxVip& value);
  int32_t MyMail() const { return FMyMail; }
  void SetMyMail(int32_t value);
  const std::string& MyKey() const { return FMyKey; }
  void SetMyKey(const std::string& value) { FMyKey = value; }

  bool IsLoadEnd() const { return FIsLoadEnd; }
  void SetIsLoadEnd(bool value) { FIsLoadEnd = value; }
  const TInstallInfo& InstallInfo() const { return FInstallInfo; }
  void SetInstallInfo(const TInstallInfo& value) { FInstallInfo = value; }

  IMainWindow* MyWindow() const { return FMyWindow; }
  void SetMyWindow(IMainWindow* window) { FMyWindow = window; }
  INetPlayer* MyPlayer() const { return FMyPlayer; }
  void SetMyPlayer(INetPlayer* player) { FMyPlayer = player; }
  ISpeedTester* MyTester() const { return FMyTester.get(); }
  IScreenInfo* Screen() const { return screen_.get(); }

  // Version answers about the running program.
  static std::string ExeName();
  static std::string FileVersion();
  static std::string AppVersion();

  // Events (single handler slots, raised only when set).
  std::function<void(const TKxUser&)> OnMyInfoChanged;
  std::function<void(const TKxVip&)> OnMyVipChanged;
  std::function<void(int32_t newMail)> OnMyMailChanged;
  std::function<void(bool enabled)> OnPlayerADEnableChanged;
  std::function<void(const std::string& keyName, const std::string& keyValue)> OnPlayerSettingChanged;
  // Once a settings write that held a key beginning "Guest" (song requests from phones).
  std::function<void()> OnGuestSettingsChanged;

 private:
  std::unique_ptr<IScreenInfo> screen_;
  bool FIsLoadEnd = false;
  TKxUser FMyInfo;
  std::string FMyKey;
  int32_t FMyMail = 0;
  IMainWindow* FMyWindow = nullptr;
  std::unique_ptr<ISpeedTester> FMyTester;
  INetPlayer* FMyPlayer = nullptr;
  TInstallInfo FInstallInfo;
  std::map<int32_t, std::string> FShortcuts;
  // The pages read their settings often: one connection, kept open for those
  // reads (main thread only). It caches nothing, so it sees every write at once.
  std::unique_ptr<TLumAppSetting> settingsReader_;
};

// The one application state of the process; null before it is made and after it is freed.
TMainDataDM* MainDataDM();

// The name of the root element of the XML file `versionFile`; "" when the file
// is missing, empty or unreadable.
std::string ReadAppVersion(const std::filesystem::path& versionFile);

}  // namespace korvela
