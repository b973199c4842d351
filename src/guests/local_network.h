#pragma once

#include <string_view>

namespace korvela {

// Whether an IP address (text form, as a socket reports a peer) belongs to a local
// network: loopback, the private IPv4 ranges and IPv4 link-local, IPv6 unique-local
// and link-local, and IPv4 addresses of those kinds mapped into IPv6. Anything that
// is not an IP address is not local.
bool IsLocalNetworkAddress(std::string_view address);

}  // namespace korvela
