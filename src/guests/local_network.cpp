#include "guests/local_network.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <string>

namespace korvela {
namespace {

bool IsLocalV4(const std::array<uint8_t, 4>& a) {
  return a[0] == 127 ||                           // loopback
         a[0] == 10 ||                            // 10.0.0.0/8
         (a[0] == 172 && (a[1] & 0xF0) == 16) ||  // 172.16.0.0/12
         (a[0] == 192 && a[1] == 168) ||          // 192.168.0.0/16
         (a[0] == 169 && a[1] == 254);            // link-local
}

}  // namespace

bool IsLocalNetworkAddress(std::string_view address) {
  // A link-local IPv6 peer comes with its interface ("fe80::1%eth0").
  const std::string text(address.substr(0, address.find('%')));
  std::array<uint8_t, 4> v4{};
  if (inet_pton(AF_INET, text.c_str(), v4.data()) == 1) return IsLocalV4(v4);
  std::array<uint8_t, 16> v6{};
  if (inet_pton(AF_INET6, text.c_str(), v6.data()) != 1) return false;
  static constexpr std::array<uint8_t, 16> kLoopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (v6 == kLoopback) return true;
  if ((v6[0] & 0xFE) == 0xFC) return true;                   // fc00::/7 unique-local
  if (v6[0] == 0xFE && (v6[1] & 0xC0) == 0x80) return true;  // fe80::/10 link-local
  bool mapped = v6[10] == 0xFF && v6[11] == 0xFF;            // ::ffff:a.b.c.d
  for (int i = 0; i < 10 && mapped; ++i) mapped = v6[i] == 0;
  return mapped && IsLocalV4({v6[12], v6[13], v6[14], v6[15]});
}

}  // namespace korvela
