#include "update/file_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>

namespace korvela {
namespace fs = std::filesystem;
namespace {

bool WriteAll(int fd, const char* p, size_t left) {
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Writes a temporary file beside `file` with `fill`, then renames it over `file`.
bool AtomicReplace(const fs::path& file, unsigned mode, const std::function<bool(int fd)>& fill) {
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  std::string temp = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  struct stat old{};
  const bool replacesFile = ::stat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  bool ok = ::fchmod(fd, replacesFile ? (old.st_mode & 07777) : mode) == 0;
  ok = ok && fill(fd);
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself must reach the disk too.
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(s).str();
}

bool WriteFileAtomically(const fs::path& file, std::string_view content, unsigned mode) {
  return AtomicReplace(file, mode, [&](int fd) { return WriteAll(fd, content.data(), content.size()); });
}

bool ReplaceFileWithCopy(const fs::path& file, const fs::path& source, unsigned mode) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return false;
  const bool ok = AtomicReplace(file, mode, [in](int fd) {
    char buf[1 << 16];
    for (;;) {
      const ssize_t n = ::read(in, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      if (!WriteAll(fd, buf, static_cast<size_t>(n))) return false;
    }
  });
  ::close(in);
  return ok;
}

}  // namespace korvela
