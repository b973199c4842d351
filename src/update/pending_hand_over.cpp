#include "update/pending_hand_over.h"

#include <glib.h>

#include <string>

#include "update/program_files.h"
#include "update/update_launcher.h"

namespace korvela {
namespace fs = std::filesystem;

bool HandOverPendingUpdate(const fs::path& programFolder, const fs::path& programFile) {
  GKeyFile* ini = g_key_file_new();
  int state = 0;
  std::string infoFile;
  if (g_key_file_load_from_file(ini, (programFolder / kUpdateIniName).c_str(), G_KEY_FILE_NONE, nullptr)) {
    state = g_key_file_get_integer(ini, "Update", "State", nullptr);
    gchar* text = g_key_file_get_string(ini, "Update", "InfoFile", nullptr);
    if (text != nullptr) infoFile = text;
    g_free(text);
  }
  g_key_file_free(ini);
  if (state != 2 || infoFile.empty()) return false;
  std::error_code ec;
  if (!fs::is_regular_file(programFolder / infoFile, ec)) return false;
  RunUpdaterWait(programFile);
  return true;
}

}  // namespace korvela
