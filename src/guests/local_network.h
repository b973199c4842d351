#pragma once

#include <string>
#include <string_view>

namespace korvela {

// Whether an IP address (text form, as a socket reports a peer) belongs to a local
// network: loopback, the private IPv4 ranges and IPv4 link-local, IPv6 unique-local
// and link-local, and IPv4 addresses of those kinds mapped into IPv6. Anything that
// is not an IP address is not local.
bool IsLocalNetworkAddress(std::string_view address);

// The key under which one device's connections and pairings are counted: the address
// in its plain form (an IPv4 address mapped into IPv6 as IPv4, no interface), and
// every loopback address as the one key "loopback", since they are all this machine.
// Text that is no IP address is its own key.
std::string DeviceKey(std::string_view address);
// The key under which wrong pairing codes are counted: as DeviceKey, but an IPv6
// address by its /64 network ("fd00:1:2:3::/64"), since a device on it can take as
// many addresses within it as it likes.
std::string NetworkKey(std::string_view address);

}  // namespace korvela
