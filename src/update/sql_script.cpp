#include "update/sql_script.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <memory>
#include <optional>

#include "platform/debug_log.h"
#include "platform/folders.h"
#include "platform/trim.h"
#include "update/file_text.h"
#include "update/release_path.h"

namespace korvela {
namespace fs = std::filesystem;
namespace {

// A script may only change the database its "use" bound, never reach another file:
// ATTACH and DETACH are refused, and so is VACUUM INTO, which attaches its target.
// A plain VACUUM attaches a temporary database with an empty name, which stays allowed.
int RefuseOtherFiles(void*, int action, const char* first, const char*, const char*, const char*) {
  if (action == SQLITE_ATTACH && first != nullptr && *first == '\0') return SQLITE_OK;
  if (action == SQLITE_ATTACH || action == SQLITE_DETACH) return SQLITE_DENY;
  return SQLITE_OK;
}

bool StartsWithUse(std::string_view piece) {
  if (piece.size() < 3) return false;
  for (size_t i = 0; i < 3; ++i)
    if (std::tolower(static_cast<unsigned char>(piece[i])) != "use"[i]) return false;
  return true;
}

// The play database that packages name beside the program lives in the user's data
// folder: a script that changes it must change the user's own.
bool IsProgramFolderPlayDatabase(const fs::path& releaseDir, const fs::path& database) {
  std::error_code ec;
  return FoldedName(database.filename().string()) == "ikx.dat" &&
         fs::weakly_canonical(database.parent_path(), ec) == fs::weakly_canonical(releaseDir, ec);
}

}  // namespace

std::vector<std::string> SplitSqlScript(std::string_view text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = Trim(text.substr(start, end - start));
    if (!piece.empty() && !piece.starts_with("//")) pieces.emplace_back(piece);
    start = end + 1;
  }
  return pieces;
}

void RunSqlScript(const fs::path& releaseDir, const fs::path& scriptPath) {
  const std::optional<std::string> text = ReadWholeFile(scriptPath);
  if (!text) return;
  // Scripts saved by Windows editors start with a byte order mark, which is no text.
  std::string_view body(*text);
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  std::unique_ptr<SQLite::Database> connection;
  for (const std::string& piece : SplitSqlScript(body)) {
    if (StartsWithUse(piece)) {
      connection.reset();
      const std::string name(Trim(std::string_view(piece).substr(3)));
      std::optional<fs::path> database = SafePathIn(releaseDir, scriptPath.parent_path(), name);
      if (!database) {
        DebugLog("Error.RunSqlScript: refused database " + name);
        continue;
      }
      if (IsProgramFolderPlayDatabase(releaseDir, *database)) database = UserDataFolder() / "ikx.dat";
      try {
        connection =
            std::make_unique<SQLite::Database>(database->string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        sqlite3_set_authorizer(connection->getHandle(), RefuseOtherFiles, nullptr);
      } catch (const std::exception& e) {
        DebugLog(std::string("Error.RunSqlScript: ") + e.what());
      }
      continue;
    }
    if (!connection) continue;
    try {
      connection->exec(piece);
    } catch (const std::exception& e) {
      DebugLog(std::string("Error.RunSqlScript: ") + e.what());
    }
  }
}

}  // namespace korvela
