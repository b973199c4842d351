/*
 * Sends each line to standard error and then to an optional file. The environment variable is
 * looked up on every call, and the file stays open between calls until the variable names another
 * one or is empty.
 */
#include "platform/debug_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/fd_write.h"

namespace korvela {
namespace {

class LogFile {
 public:
  void Append(const std::string& line) {
    const char* path = std::getenv("KORVELA_DEBUG_LOG");
    std::lock_guard lock(mutex_);
    if (path == nullptr || *path == '\0') {
      Close();
      return;
    }
    // After a failed open fd_ is still -1, so the next line tries again.
    if (fd_ < 0 || path_ != path) {
      Close();
      path_ = path;
      fd_ = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    if (fd_ >= 0) WriteAll(fd_, line);
  }

 private:
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
  }

  std::mutex mutex_;
  std::string path_;
  int fd_ = -1;
};

LogFile& TheLogFile() {
  static LogFile* file = new LogFile();  // lives past static destruction: threads may log at exit
  return *file;
}

}  // namespace

void DebugLog(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  WriteAll(STDERR_FILENO, line);
  TheLogFile().Append(line);
}

}  // namespace korvela
