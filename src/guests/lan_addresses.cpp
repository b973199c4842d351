/*
 * Walks the system's interface list once and collects the distinct IPv4 addresses that
 * IsLocalNetworkAddress accepts; if the list can't be had, the result is empty.
 */
#include "guests/lan_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

#include "guests/local_network.h"

namespace korvela {

std::vector<std::string> LanAddresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    // An interface can be listed without an address, so the pointer is tested before its family is
    // read.
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) continue;
    if (IsLocalNetworkAddress(text) && std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
  }
  // The strings in out are copies and outlive the list.
  freeifaddrs(list);
  return out;
}

}  // namespace korvela
