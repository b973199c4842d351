#pragma once

#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <memory>
#include <string>

#include "state/setting_value.h"

namespace korvela {

// Named settings in one key/value table of a small per-user SQLite file, given
// back typed by the type of the default the caller passes. Made for one or a few
// reads or writes and freed at once; it keeps no cache, so two objects on the
// same file always see the same data.
class TLumAppSetting {
 public:
  // `fileName` "" means the program's base name; the file is
  // <user data folder>/<fileName>.dat, created with mode 0600.
  explicit TLumAppSetting(const std::string& fileName = "");
  ~TLumAppSetting();

  // True when this object created the file and its table.
  bool IsEmpty() const { return FIsEmpty; }
  const std::filesystem::path& FilePath() const { return filePath_; }

  bool SetAsString(const std::string& keyName, const std::string& keyValue);
  bool SetAsInteger(const std::string& keyName, int32_t keyValue);
  bool SetAsBoolean(const std::string& keyName, bool keyValue);
  bool SetAsSingle(const std::string& keyName, float keyValue);

  std::string GetAsString(const std::string& keyName, const std::string& defaultValue);
  int32_t GetAsInteger(const std::string& keyName, int32_t defaultValue);
  bool GetAsBoolean(const std::string& keyName, bool defaultValue);
  float GetAsSingle(const std::string& keyName, float defaultValue);

  // Writes every pair of a JSON object text in order, stopping at the first
  // failure; true when all were written. Throws SettingsJsonError on a non-object.
  bool SetSettingsAsJson(const std::string& json);
  // Reads the keys a JSON object text names, their values being the defaults that
  // fix the types; answers the same keys in the same order. Throws like the above.
  std::string GetSettingsAsJson(const std::string& settingJson);

  // The settings file a store object with this name uses.
  static std::filesystem::path SettingsFile(const std::string& fileName = "");

 private:
  bool CreateTable();
  bool SetSetting(const std::string& keyName, const TLumVariant& keyValue);
  TLumVariant GetSetting(const std::string& keyName, const TLumVariant& defaultValue);
  SQLite::Database& Connection();

  std::filesystem::path filePath_;
  std::unique_ptr<SQLite::Database> FConnection;
  bool FIsEmpty = false;
};

}  // namespace korvela
