/*
 * Builds a Unix socket address from a filesystem path, copying it only after its length is
 * checked.
 */
#include "platform/unix_address.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace korvela {

bool FillUnixAddress(const std::filesystem::path& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // `>=` keeps a byte for the terminating null: a 108-byte sun_path takes at most 107 characters.
  if (text.empty() || text.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace korvela
