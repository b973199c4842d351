/*
 * Writes new content to a hidden temporary file in the target's own folder, flushes it, and later
 * renames it over the target, which keeps the switch within one folder. Between those two stages a
 * pending object owns the temporary file: a successful commit or a move ends that ownership, and
 * otherwise the destructor unlinks the file. The one-call variant simply runs both stages in a
 * row.
 */
#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/fd_write.h"

namespace korvela {
namespace fs = std::filesystem;
namespace {

// A bare name such as "a.txt" has an empty parent path, which could not be opened as a folder, so
// "." stands in.
fs::path FolderOf(const fs::path& file) { return file.parent_path().empty() ? fs::path(".") : file.parent_path(); }

}  // namespace

std::optional<TPendingFile> TPendingFile::Write(const fs::path& file, unsigned mode,
                                                const std::function<bool(int fd)>& fill) {
  std::string temp = (FolderOf(file) / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat old {};
  const bool replacesFile = ::stat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  // mkostemp creates the file with mode 0600, so the permissions are set here, and fchmod ignores
  // the umask. An old file with 0755 gives 0755, whatever `mode` says.
  bool ok = ::fchmod(fd, replacesFile ? (old.st_mode & 07777) : mode) == 0;
  ok = ok && fill(fd);
  ok = ok && ::fsync(fd) == 0;
  // The call stands before `&& ok` so that the descriptor is closed even when an earlier step
  // failed.
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(temp.c_str());
    return std::nullopt;
  }
  return TPendingFile(file, temp);
}

std::optional<TPendingFile> TPendingFile::CopyOf(const fs::path& file, const fs::path& source, unsigned mode) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return std::nullopt;
  std::optional<TPendingFile> pending = Write(file, mode, [in](int fd) {
    char buf[1 << 16];
    for (;;) {
      const ssize_t n = ::read(in, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      if (!WriteAll(fd, std::string_view(buf, static_cast<size_t>(n)))) return false;
    }
  });
  ::close(in);
  return pending;
}

TPendingFile::TPendingFile(TPendingFile&& other) noexcept
    : file_(std::move(other.file_)), temp_(std::move(other.temp_)), pending_(other.pending_) {
  other.pending_ = false;
}

TPendingFile::~TPendingFile() {
  if (pending_) ::unlink(temp_.c_str());
}

bool TPendingFile::Commit() {
  if (!pending_ || ::rename(temp_.c_str(), file_.c_str()) != 0) return false;
  pending_ = false;
  // The rename itself must reach the disk too.
  SyncFolder(FolderOf(file_));
  return true;
}

bool SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool WriteFileAtomically(const fs::path& file, std::string_view content, unsigned mode) {
  std::optional<TPendingFile> pending = TPendingFile::Write(file, mode, [&](int fd) { return WriteAll(fd, content); });
  return pending && pending->Commit();
}

}  // namespace korvela
