/*
 * Advances through the data by what each write accepted; a result of 0 counts as failure, so the
 * loop cannot spin.
 */
#include "platform/fd_write.h"

#include <unistd.h>

#include <cerrno>

namespace korvela {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace korvela
