/*
 * Answers whether a program file is in use, by two independent means: a scan of the exe links
 * under /proc, and an advisory file lock that lives as long as the process holding it.
 */
#include "update/process_check.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/folders.h"

namespace korvela {
namespace fs = std::filesystem;

bool IsExeRunning(const fs::path& path) {
  // Only the text is tidied ("/opt/./app" becomes "/opt/app"); exe links are absolute, so `path`
  // must be too.
  const std::string wanted = path.lexically_normal().string();
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code linkError;
    const fs::path exe = fs::read_symlink(it->path() / "exe", linkError);
    if (linkError) continue;
    if (g_ascii_strcasecmp(exe.c_str(), wanted.c_str()) == 0) return true;
  }
  return false;
}

bool TakeInstanceLock(const fs::path& programFile) {
  const fs::path folder = RuntimeFolder();
  if (folder.empty()) return true;  // nowhere to keep a lock: do not block the update
  // Hashing the full path gives two installations with the same file name separate locks.
  std::unique_ptr<gchar, decltype(&g_free)> key(g_compute_checksum_for_string(G_CHECKSUM_MD5, programFile.c_str(), -1),
                                                g_free);
  const fs::path lockFile = folder / (programFile.filename().string() + "-" + key.get() + ".lock");
  // Close-on-exec, so a program started from here does not keep the lock alive.
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  return true;  // the descriptor stays open: the lock ends with the process
}

}  // namespace korvela
