/*
 * Keeps the program's shared state, which is the settings access, the shortcut table and the
 * user's data, and tells listeners about changes through optional callbacks. Settings live in the
 * file: SetAppSettings writes them there first, then notifies, and LoadShortcuts rebuilds its
 * table by reading them back through GetAppSettings. The user setters store the new value before
 * they call out, so a listener that asks this object sees the new state.
 */
#include "state/main_data.h"

#include <pugixml.hpp>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/folders.h"
#include "state/app_setting.h"
#include "state/default_settings.h"
#include "state/settings_json.h"
#include "state/version_info.h"

namespace korvela {
namespace {

// Not owned: the constructor sets it and the destructor clears it, so MainDataDM() gives null
// outside the object's lifetime.
TMainDataDM* theMainData = nullptr;

}  // namespace

TMainDataDM* MainDataDM() { return theMainData; }

TMainDataDM::TMainDataDM(MainDataParts parts) : screen_(std::move(parts.screen)), FMyTester(std::move(parts.tester)) {
  theMainData = this;
  // A first run writes the defaults once; nothing here may stop the program.
  try {
    // This store must open the file before LoadShortcuts runs. The reader made there would
    // otherwise create the file itself, IsEmpty would be false here and the defaults would not be
    // written.
    TLumAppSetting store;
    if (store.IsEmpty()) store.SetSettingsAsJson(std::string(kDefaultSettingsJson));
    LoadShortcuts();
  } catch (const std::exception&) {}
}

TMainDataDM::~TMainDataDM() {
  // The check keeps an older object's end from unregistering a newer one.
  if (theMainData == this) theMainData = nullptr;
}

std::string TMainDataDM::GetAppSettings(const std::string& settingJson) {
  // Made on first use and kept, so repeated reads share one connection. The store has no cache, so
  // values written through other store objects still show up.
  if (!settingsReader_) settingsReader_ = std::make_unique<TLumAppSetting>();
  // An empty request asks for every key in the default settings.
  return settingsReader_->GetSettingsAsJson(settingJson.empty() ? std::string(kDefaultSettingsJson) : settingJson);
}

bool TMainDataDM::SetAppSettings(const std::string& keyValues) {
  TLumSettings pairs;
  bool written = false;
  try {
    // The pairs are kept for the notifications below; text that is not a JSON object throws here,
    // before anything is written.
    pairs = JsonToSettings(keyValues);
    TLumAppSetting store;
    written = store.SetSettingsAsJson(keyValues);
  } catch (const std::exception&) {
    return false;
  }
  // After a failed write no callback runs and the shortcut table is left alone.
  if (!written) return false;
  bool shortcutsChanged = false;
  bool guestsChanged = false;
  for (const TLumSetting& s : pairs) {
    // "Guest" must start the name, while "Fsc" and "Shortcut" may stand anywhere in it. The guest
    // callback runs once after the loop, however many such keys there are.
    if (s.KeyName.rfind("Guest", 0) == 0) guestsChanged = true;
    try {
      if (s.KeyName.find("Fsc") != std::string::npos) {
        // Called per key inside its own try, so one throwing listener does not keep the remaining
        // pairs from being handled.
        if (OnPlayerSettingChanged) OnPlayerSettingChanged(s.KeyName, VariantToText(s.KeyValue));
      } else if (s.KeyName.find("Shortcut") != std::string::npos) {
        shortcutsChanged = true;
      }
    } catch (const std::exception&) {}
  }
  if (guestsChanged && OnGuestSettingsChanged) {
    try {
      OnGuestSettingsChanged();
    } catch (const std::exception&) {}
  }
  // One rebuild serves every shortcut key of the call.
  if (shortcutsChanged) {
    try {
      LoadShortcuts();
    } catch (const std::exception&) {}
  }
  return true;
}

bool TMainDataDM::SetUsed(const std::string& name, bool value) {
  try {
    TLumAppSetting store;
    return store.SetAsBoolean(name, value);
  } catch (const std::exception&) {
    return false;
  }
}

// False stands for a stored false, a key that was never stored and a failed read alike.
bool TMainDataDM::GetUsed(const std::string& name) {
  try {
    TLumAppSetting store;
    return store.GetAsBoolean(name, false);
  } catch (const std::exception&) {
    return false;
  }
}

int32_t TMainDataDM::GetSettingAsInteger(const std::string& keyName, int32_t defaultValue) {
  TLumAppSetting store;
  return store.GetAsInteger(keyName, defaultValue);
}

bool TMainDataDM::GetSettingAsBoolean(const std::string& keyName, bool defaultValue) {
  TLumAppSetting store;
  return store.GetAsBoolean(keyName, defaultValue);
}

int32_t TMainDataDM::GetState(const std::string& fieldName) const {
  if (fieldName == "DISPLAY_COUNT") return screen_ ? screen_->MonitorCount() : 0;
  // Necessary = 2 with a Url gives 1; Necessary = 1, or an empty Url, gives 0.
  if (fieldName == "FORCE_INSTALL") return FInstallInfo.Necessary > 1 && !FInstallInfo.Url.empty() ? 1 : 0;
  // Marks a field name that is not known here.
  return -1;
}

void TMainDataDM::LoadShortcuts() {
  // The template fixes which keys are read and supplies the codes for those missing from the file.
  // Reading comes before the clear, so a failed read leaves the old table in place.
  const TLumSettings pairs = JsonToSettings(GetAppSettings(std::string(kShortcutTemplateJson)));
  FShortcuts.clear();
  for (const TLumSetting& s : pairs) {
    const auto* code = std::get_if<int32_t>(&s.KeyValue);
    if (code == nullptr) continue;
    // The table is keyed by code, so one code can stand for one setting only; a second key with
    // the same code ends the load with an exception.
    if (!FShortcuts.emplace(*code, s.KeyName).second)
      throw std::runtime_error("Duplicate shortcut " + std::to_string(*code) + " for " + s.KeyName);
  }
}

void TMainDataDM::SetMyInfo(const TKxUser& value) {
  FMyInfo = value;
  if (OnMyInfoChanged) OnMyInfoChanged(value);
  // The flag passed on is true for a user without a VIP, meaning an id of 0 or below.
  if (OnPlayerADEnableChanged) OnPlayerADEnableChanged(value.Vip.VipId <= 0);
}

void TMainDataDM::SetMyVip(const TKxVip& value) {
  // `old` refers into FMyInfo, so the comparison has to come before the assignment below.
  const TKxVip& old = FMyInfo.Vip;
  // The remaining days count down by themselves; only a different VIP is news.
  if (value.VipId == old.VipId && value.VipName == old.VipName && value.EndDate == old.EndDate) return;
  FMyInfo.Vip = value;
  if (OnMyVipChanged) OnMyVipChanged(value);
  if (OnPlayerADEnableChanged) OnPlayerADEnableChanged(value.VipId <= 0);
}

void TMainDataDM::SetMyMail(int32_t value) {
  // Values below 1 are ignored: the last stored value stays and no callback runs.
  if (value < 1) return;
  FMyMail = value;
  if (OnMyMailChanged) OnMyMailChanged(value);
}

std::string TMainDataDM::ExeName() { return ProgramFile().filename().string(); }

std::string TMainDataDM::FileVersion() { return FileVersionOf(ProgramFile().string()); }

std::string TMainDataDM::AppVersion() { return ReadAppVersion(ProgramFolder() / "version.dat"); }

std::string ReadAppVersion(const std::filesystem::path& versionFile) {
  pugi::xml_document doc;
  if (!doc.load_file(versionFile.c_str())) return {};
  // The version is the name of the root element itself, so a file holding <v1/> gives "v1". A file
  // that does not load gives "".
  return doc.document_element().name();
}

}  // namespace korvela
