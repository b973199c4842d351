#include "queue/play_database_move.h"

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <glib.h>
#include <unistd.h>

#include <exception>
#include <string>

#include "platform/debug_log.h"
#include "platform/folders.h"
#include "platform/replace_file.h"

namespace korvela {
namespace fs = std::filesystem;
namespace {

constexpr const char* kSideFiles[] = {"-journal", "-wal", "-shm"};

fs::path WithSuffix(const fs::path& file, const char* suffix) { return fs::path(file.string() + suffix); }

void RemoveWithSideFiles(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
  for (const char* side : kSideFiles) fs::remove(WithSuffix(file, side), ignored);
}

std::string ReadRecord(const fs::path& record) {
  gchar* text = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(record.c_str(), &text, &size, nullptr)) return {};
  std::string out(text, size);
  g_free(text);
  return out;
}

// Whether every table of `copy` holds as many rows as the same table of `source`.
bool SameRowCounts(SQLite::Database& source, SQLite::Database& copy) {
  SQLite::Statement tables(source, "SELECT name FROM sqlite_master WHERE type = 'table'");
  while (tables.executeStep()) {
    const std::string quoted = "\"" + tables.getColumn(0).getString() + "\"";
    const std::string count = "SELECT count(*) FROM " + quoted;
    if (source.execAndGet(count).getInt64() != copy.execAndGet(count).getInt64()) return false;
  }
  return true;
}

// The copy under a name of its own beside `to`, whole and on disk (the backup's
// commit syncs it, as every commit of SQLite does).
bool CopyBeside(const fs::path& from, const fs::path& copy) {
  RemoveWithSideFiles(copy);
  // Opened for writing so that SQLite rolls back a transaction a crash left in its journal.
  SQLite::Database source(from.string(), SQLite::OPEN_READWRITE);
  SQLite::Database target(copy.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  SQLite::Backup backup(target, source);
  backup.executeStep();  // all pages at once
  return SameRowCounts(source, target);
}

}  // namespace

bool MovePlayDatabase(const fs::path& from, const fs::path& to,
                      const std::function<void(TDatabaseMoveStep)>& afterStep) {
  const auto step = [&](TDatabaseMoveStep s) {
    if (afterStep) afterStep(s);
  };
  const fs::path record = WithSuffix(to, ".from");
  std::error_code ec;
  if (fs::exists(to, ec)) {
    // A move that got as far as the new name: what is left of it is the old file.
    if (fs::exists(record, ec)) {
      if (ReadRecord(record) == from.string()) RemoveWithSideFiles(from);
      fs::remove(record, ec);
      return true;
    }
    if (!fs::exists(from, ec)) return true;
    DebugLog("TKxData.Move: this user has a play database already; " + from.string() + " stays where it is");
    return false;
  }
  if (!fs::exists(from, ec)) return false;
  if (::access(from.parent_path().c_str(), W_OK) != 0) return false;
  try {
    if (!MakeFolders(to.parent_path()) || !WriteFileAtomically(record, from.string(), 0600)) {
      DebugLog("Error.TKxData.Move: cannot write in " + to.parent_path().string());
      return false;
    }
    step(TDatabaseMoveStep::Recorded);
    const fs::path copy = WithSuffix(to, ".moving");
    if (!CopyBeside(from, copy)) {
      DebugLog("Error.TKxData.Move: the copy of " + from.string() + " is not whole; it stays where it is");
      RemoveWithSideFiles(copy);
      fs::remove(record, ec);
      return false;
    }
    step(TDatabaseMoveStep::Copied);
    fs::rename(copy, to);
    SyncFolder(to.parent_path());
    step(TDatabaseMoveStep::Renamed);
    RemoveWithSideFiles(from);
    SyncFolder(from.parent_path());
    step(TDatabaseMoveStep::OldRemoved);
    fs::remove(record, ec);
    DebugLog("TKxData.Move: " + from.string() + " moved to " + to.string());
    return true;
  } catch (const std::exception& e) {
    DebugLog(std::string("Error.TKxData.Move: ") + e.what());
    return false;
  }
}

void MoveProgramFolderPlayDatabase() {
  const fs::path from = ProgramFolder() / "ikx.dat";
  const fs::path to = UserDataFolder() / "ikx.dat";
  if (from != to) MovePlayDatabase(from, to);
}

}  // namespace korvela
