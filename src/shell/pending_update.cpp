#include "shell/pending_update.h"

#include <glib.h>

#include <string>

#include "update/update_launcher.h"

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
  RunUpdaterWait(programFile);
  return true;
}

}  // namespace korvela
