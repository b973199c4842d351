#pragma once

#include <string>
#include <vector>

namespace korvela {

// The IPv4 addresses of this machine's interfaces that are up and on a local
// network, loopback left out: where a phone on the same network reaches the program.
std::vector<std::string> LanAddresses();

}  // namespace korvela
