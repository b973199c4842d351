/*
 * Tells local IP addresses from others and turns addresses into keys for counting. The public
 * functions all begin with Read, which reduces the text to a TAddress, so different spellings of
 * one address get the same answer and the same key. Text that Read refuses is not local, yet still
 * serves as its own key.
 */
#include "guests/local_network.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace korvela {
namespace {

using V4 = std::array<uint8_t, 4>;
using V6 = std::array<uint8_t, 16>;

bool IsLocalV4(const V4& a) {
  return a[0] == 127 ||                           // loopback
         a[0] == 10 ||                            // 10.0.0.0/8
         (a[0] == 172 && (a[1] & 0xF0) == 16) ||  // 172.16.0.0/12
         (a[0] == 192 && a[1] == 168) ||          // 192.168.0.0/16
         (a[0] == 169 && a[1] == 254);            // link-local
}

// An address read strictly; a link-local IPv6 peer comes with its interface ("fe80::1%eth0"),
// which is left out. An IPv4 address mapped into IPv6 (::ffff:a.b.c.d) reads as IPv4.
struct TAddress {
  // Says which array counts; test it first, since a mapped address leaves a6 filled as well.
  bool v4 = false;
  V4 a4{};
  V6 a6{};
};

std::optional<TAddress> Read(std::string_view address) {
  const std::string text(address.substr(0, address.find('%')));
  TAddress out;
  if (inet_pton(AF_INET, text.c_str(), out.a4.data()) == 1) {
    out.v4 = true;
    return out;
  }
  if (inet_pton(AF_INET6, text.c_str(), out.a6.data()) != 1) return std::nullopt;
  const bool mapped = out.a6[10] == 0xFF && out.a6[11] == 0xFF &&
                      std::all_of(out.a6.begin(), out.a6.begin() + 10, [](uint8_t b) { return b == 0; });
  if (mapped) {
    out.v4 = true;
    std::copy(out.a6.begin() + 12, out.a6.end(), out.a4.begin());
  }
  return out;
}

bool IsLoopback(const TAddress& a) {
  static constexpr V6 kLoopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return a.v4 ? a.a4[0] == 127 : a.a6 == kLoopback;
}

std::string Text(const TAddress& a) {
  char text[INET6_ADDRSTRLEN] = {};
  if (a.v4) inet_ntop(AF_INET, a.a4.data(), text, sizeof text);
  else inet_ntop(AF_INET6, a.a6.data(), text, sizeof text);
  return text;
}

}  // namespace

bool IsLocalNetworkAddress(std::string_view address) {
  const std::optional<TAddress> a = Read(address);
  if (!a) return false;
  if (a->v4) return IsLocalV4(a->a4);
  const V6& v6 = a->a6;
  // ::1 lies in neither range below, so it needs its own test.
  if (IsLoopback(*a)) return true;
  if ((v6[0] & 0xFE) == 0xFC) return true;         // fc00::/7 unique-local
  return v6[0] == 0xFE && (v6[1] & 0xC0) == 0x80;  // fe80::/10 link-local
}

std::string DeviceKey(std::string_view address) {
  const std::optional<TAddress> a = Read(address);
  if (!a) return std::string(address);
  return IsLoopback(*a) ? "loopback" : Text(*a);
}

std::string NetworkKey(std::string_view address) {
  std::optional<TAddress> a = Read(address);
  if (!a) return std::string(address);
  if (IsLoopback(*a)) return "loopback";
  if (a->v4) return Text(*a);
  // Clearing the last 8 bytes gives fd00:1:2:3::5 and fd00:1:2:3::9 the same key, fd00:1:2:3::/64.
  std::fill(a->a6.begin() + 8, a->a6.end(), 0);
  return Text(*a) + "/64";
}

}  // namespace korvela
