/*
 * Derives the program's folders from /proc/self/exe and the user's folders from environment
 * variables, anew on each call. An empty path stands for "not found": it makes the user folders
 * fall back to another place, and MakeFolders refuses it.
 */
#include "platform/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace korvela {
namespace fs = std::filesystem;

namespace {

std::string EnvOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

fs::path XdgHome(const char* variable, const char* homeRelative) {
  std::string dir = EnvOrEmpty(variable);
  // A variable that is set but empty counts as unset.
  if (!dir.empty()) return fs::path(dir);
  std::string home = EnvOrEmpty("HOME");
  if (!home.empty()) return fs::path(home) / homeRelative;
  return {};
}

}  // namespace

fs::path ProgramFile() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

fs::path ProgramFolder() { return ProgramFile().parent_path(); }

bool ProgramFolderIsTheUsers() { return ::access(ProgramFolder().c_str(), W_OK) == 0; }

std::string ProgramBaseName() { return ProgramFile().stem().string(); }

fs::path UserDataFolder() {
  fs::path base = XdgHome("XDG_DATA_HOME", ".local/share");
  if (base.empty()) return ProgramFolder();
  return base / "korvela";
}

bool UserDataFolderWritable() {
  const fs::path folder = UserDataFolder();
  return MakeFolders(folder) && ::access(folder.c_str(), W_OK) == 0;
}

fs::path UserCacheHome() {
  fs::path base = XdgHome("XDG_CACHE_HOME", ".cache");
  return base.empty() ? fs::temp_directory_path() : base;
}

bool MakeFolders(const fs::path& dir, unsigned mode) {
  if (dir.empty()) return false;
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return true;
  fs::path parent = dir.parent_path();
  // Parents are made first; the root is its own parent, so the comparison with dir ends the
  // recursion there.
  if (!parent.empty() && parent != dir && !MakeFolders(parent, mode)) return false;
  // EEXIST can mean that another thread or process made the folder meanwhile, or that a file has
  // the name; is_directory tells which.
  if (::mkdir(dir.c_str(), mode) == 0 || errno == EEXIST) return fs::is_directory(dir, ec);
  return false;
}

fs::path RuntimeFolder() {
  std::string base = EnvOrEmpty("XDG_RUNTIME_DIR");
  fs::path dir =
      base.empty() ? fs::path("/tmp") / ("korvela-" + std::to_string(::getuid())) : fs::path(base) / "korvela";
  if (!base.empty()) MakeFolders(base, 0700);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // A folder someone else made (in /tmp) must not hold our sockets.
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link is refused even when it points to a
  // folder.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
  // An existing folder of this user with wider permissions, such as 0755, is narrowed to 0700 and
  // kept.
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return {};
  return dir;
}

}  // namespace korvela
