/*
 * Decides at program start whether a downloaded update should take over this run. The recorded
 * state and description name come from the ini file, a condition that fails makes
 * HandOverPendingUpdate return false so the caller starts normally, and the hand-over record is
 * written before the update program is launched. True is returned only after RunUpdaterWait has
 * reported success.
 */
#include "update/pending_hand_over.h"

#include <glib.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/debug_log.h"
#include "platform/file_md5.h"
#include "platform/replace_file.h"
#include "update/program_files.h"
#include "update/update_launcher.h"

namespace korvela {
namespace fs = std::filesystem;
namespace {

struct TPendingUpdate {
  int state = 0;
  std::string infoFile;
};

TPendingUpdate ReadPendingUpdate(const fs::path& ini) {
  TPendingUpdate pending;
  std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> keys(g_key_file_new(), g_key_file_free);
  // A file that cannot be loaded leaves state 0 and an empty name, and a missing key reads as 0 or
  // null, so the caller sees nothing pending in these cases.
  if (!g_key_file_load_from_file(keys.get(), ini.c_str(), G_KEY_FILE_NONE, nullptr)) return pending;
  pending.state = g_key_file_get_integer(keys.get(), "Update", "State", nullptr);
  std::unique_ptr<gchar, decltype(&g_free)> text(g_key_file_get_string(keys.get(), "Update", "InfoFile", nullptr),
                                                 g_free);
  if (text) pending.infoFile = text.get();
  return pending;
}

std::optional<std::string> ReadText(const fs::path& file) {
  gchar* data = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(file.c_str(), &data, &length, nullptr)) return std::nullopt;
  std::string text(data, length);
  g_free(data);
  return text;
}

// Why the update program cannot be started; empty when it can.
std::string WhyNotRunnable(const fs::path& program) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(program, ec)) || !fs::exists(program, ec)) return " is missing";
  if (!fs::is_regular_file(program, ec) || ::access(program.c_str(), X_OK) != 0) return " is not executable";
  return {};
}

void StartNormally(const std::string& why) { DebugLog("Error.CheckPendingUpdate: " + why); }

}  // namespace

bool HandOverPendingUpdate(const fs::path& programFolder, const fs::path& programFile) {
  const TPendingUpdate pending = ReadPendingUpdate(programFolder / kUpdateIniName);
  if (pending.state != 2 || pending.infoFile.empty()) return false;
  const fs::path info = programFolder / pending.infoFile;
  std::error_code ec;
  if (!fs::is_regular_file(info, ec)) return false;

  // One hand-over per downloaded release. After one that left the update pending
  // (the update program could not run, or could not record its progress) another
  // would only end this start too, at every start.
  const fs::path record = programFolder / kHandOverName;
  // The digest ties the record to the content, so a new description under the same file name still
  // gets its own hand-over.
  const std::string release = pending.infoFile + " " + FileMD5(info) + "\n";
  // Without a readable record ReadText gives nullopt, which equals no string, so the first
  // hand-over goes through.
  if (ReadText(record) == release) {
    StartNormally(pending.infoFile + " was handed over before and is still not installed, starting without it");
    return false;
  }
  const fs::path updater = programFile.parent_path() / "updater";
  if (const std::string why = WhyNotRunnable(updater); !why.empty()) {
    StartNormally(updater.string() + why + ", starting without the update");
    return false;
  }
  // Written before the launch, since this process is to end after it; the record stays when the
  // launch fails, so this release is not tried again.
  if (!WriteFileAtomically(record, release)) {
    StartNormally("cannot record the hand-over in " + record.string() + ", starting without the update");
    return false;
  }
  if (!RunUpdaterWait(programFile)) {
    StartNormally("cannot start " + updater.string() + ", starting without the update");
    return false;
  }
  return true;
}

}  // namespace korvela
