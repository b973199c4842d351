#include "shell/pending_update.h"

#include <glib.h>

#include <string>

#include "platform/debug_log.h"

namespace korvela {

bool CheckPendingUpdate(const std::filesystem::path& programFolder, const std::filesystem::path& programFile) {
  GKeyFile* ini = g_key_file_new();
  int state = 0;
  std::string infoFile;
  if (g_key_file_load_from_file(ini, (programFolder / "update.ini").c_str(), G_KEY_FILE_NONE, nullptr)) {
    state = g_key_file_get_integer(ini, "Update", "State", nullptr);
    gchar* text = g_key_file_get_string(ini, "Update", "InfoFile", nullptr);
    if (text != nullptr) infoFile = text;
    g_free(text);
  }
  g_key_file_free(ini);
  if (state != 2 || infoFile.empty()) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(programFolder / infoFile, ec)) return false;
  RunUpdaterWait(programFolder, programFile);
  return true;
}

void RunUpdaterWait(const std::filesystem::path& programFolder, const std::filesystem::path& programFile) {
  const std::string updater = (programFolder / "updater").string();
  const std::string program = programFile.string();
  gchar* argv[] = {const_cast<gchar*>(updater.c_str()), const_cast<gchar*>(program.c_str()),
                   const_cast<gchar*>("/w"), nullptr};
  GError* error = nullptr;
  if (!g_spawn_async(programFolder.c_str(), argv, nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr,
                     &error)) {
    DebugLog(std::string("Error.RunUpdaterWait: ") + error->message);
    g_error_free(error);
  }
}

}  // namespace korvela
