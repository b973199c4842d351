#pragma once

#include <sys/un.h>

#include <filesystem>

namespace korvela {

// The address of the Unix socket at `path`; false (errno ENAMETOOLONG) when the
// path is empty or does not fit the address.
bool FillUnixAddress(const std::filesystem::path& path, sockaddr_un& address);

}  // namespace korvela
