#include "state/app_setting.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/debug_log.h"
#include "platform/folders.h"
#include "state/settings_json.h"

namespace korvela {
namespace fs = std::filesystem;

namespace {

// Makes the file with owner-only access before SQLite opens it; SQLite's journal
// files then take the same mode. Answers whether this call created it.
bool CreatePrivateFile(const fs::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

fs::path TLumAppSetting::SettingsFile(const std::string& fileName) {
  const std::string name = fileName.empty() ? ProgramBaseName() : fileName;
  return UserDataFolder() / (name + ".dat");
}

TLumAppSetting::TLumAppSetting(const std::string& fileName) : filePath_(SettingsFile(fileName)) {
  MakeFolders(filePath_.parent_path(), 0700);
  // A zero-length file is one whose creation was cut short before its table was
  // made: finishing the job is the only way its settings can ever be written.
  std::error_code ec;
  const bool created = CreatePrivateFile(filePath_);
  if (created || fs::file_size(filePath_, ec) == 0) FIsEmpty = !ec && CreateTable();
}

TLumAppSetting::~TLumAppSetting() = default;

SQLite::Database& TLumAppSetting::Connection() {
  if (!FConnection) {
    FConnection = std::make_unique<SQLite::Database>(filePath_.string(), SQLite::OPEN_READWRITE);
    FConnection->setBusyTimeout(2000);
  }
  return *FConnection;
}

bool TLumAppSetting::CreateTable() {
  try {
    Connection().exec("create table settings (KeyName varchar(20) PRIMARY KEY,KeyValue varchar(100))");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TLumAppSetting::SetSetting(const std::string& keyName, const TLumVariant& keyValue) {
  try {
    SQLite::Statement query(Connection(), "replace into settings (KeyName,KeyValue) values (:KeyName,:KeyValue)");
    query.bind(":KeyName", keyName);
    query.bind(":KeyValue", VariantToText(keyValue));
    return query.exec() >= 1;
  } catch (const std::exception& e) {
    DebugLog(std::string("TLumAppSetting.SetSetting:") + e.what());
    return false;
  }
}

TLumVariant TLumAppSetting::GetSetting(const std::string& keyName, const TLumVariant& defaultValue) {
  try {
    SQLite::Statement query(Connection(), "select KeyValue from settings where KeyName=:KeyName");
    query.bind(":KeyName", keyName);
    if (query.executeStep()) {
      if (auto v = TextToVariantLike(query.getColumn(0).getString(), defaultValue)) return *v;
    }
  } catch (const std::exception&) {
    // A missing file or table reads as the default.
  }
  return defaultValue;
}

bool TLumAppSetting::SetAsString(const std::string& k, const std::string& v) { return SetSetting(k, v); }
bool TLumAppSetting::SetAsInteger(const std::string& k, int32_t v) { return SetSetting(k, v); }
bool TLumAppSetting::SetAsBoolean(const std::string& k, bool v) { return SetSetting(k, v); }
bool TLumAppSetting::SetAsSingle(const std::string& k, float v) { return SetSetting(k, v); }

std::string TLumAppSetting::GetAsString(const std::string& k, const std::string& d) {
  return std::get<std::string>(GetSetting(k, d));
}
int32_t TLumAppSetting::GetAsInteger(const std::string& k, int32_t d) { return std::get<int32_t>(GetSetting(k, d)); }
bool TLumAppSetting::GetAsBoolean(const std::string& k, bool d) { return std::get<bool>(GetSetting(k, d)); }
float TLumAppSetting::GetAsSingle(const std::string& k, float d) { return std::get<float>(GetSetting(k, d)); }

bool TLumAppSetting::SetSettingsAsJson(const std::string& json) {
  for (const auto& s : JsonToSettings(json)) {
    if (!SetSetting(s.KeyName, s.KeyValue)) return false;
  }
  return true;
}

std::string TLumAppSetting::GetSettingsAsJson(const std::string& settingJson) {
  TLumSettings settings = JsonToSettings(settingJson);
  // One read transaction and one statement for all the keys: the file is locked
  // and checked once, not once per key (pages ask for their keys this way often).
  try {
    SQLite::Transaction reading(Connection());
    SQLite::Statement query(Connection(), "select KeyValue from settings where KeyName=:KeyName");
    for (auto& s : settings) {
      query.reset();
      query.bind(":KeyName", s.KeyName);
      if (!query.executeStep()) continue;
      if (auto v = TextToVariantLike(query.getColumn(0).getString(), s.KeyValue)) s.KeyValue = *v;
    }
    reading.commit();
  } catch (const std::exception&) {
    // A missing file or table reads as the defaults (those not read yet).
  }
  return SettingsToJson(settings);
}

}  // namespace korvela
