/*
 * Decides whether the host and port that a request names are this server's own. IsOwnHost checks
 * the port first, then compares the name: as bytes with the local address if it is an IP address,
 * otherwise as text with the given names. IsShowableHostName limits which names can match at all.
 */
#include "guests/own_host.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>

namespace korvela {
namespace {

// An IP address as 16 bytes, an IPv4 one mapped into IPv6; an IPv6 interface ("%eth0") is left out.
std::optional<std::array<uint8_t, 16>> Bytes(std::string_view address) {
  const std::string text(address.substr(0, address.find('%')));
  std::array<uint8_t, 16> out{};
  std::array<uint8_t, 4> v4{};
  if (inet_pton(AF_INET, text.c_str(), v4.data()) == 1) {
    out[10] = out[11] = 0xFF;
    std::copy(v4.begin(), v4.end(), out.begin() + 12);
    return out;
  }
  if (inet_pton(AF_INET6, text.c_str(), out.data()) == 1) return out;
  return std::nullopt;
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool IsOwnHost(std::string_view host, std::string_view localAddress, uint16_t port,
               const std::vector<std::string>& names) {
  // The port is always there: the server never listens on 80.
  const size_t colon = host.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view portText = host.substr(colon + 1);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
  // from_chars stops at the first non-digit without an error, so "8686x" is caught only by the end
  // check, and "08686" only by the leading zero.
  if (portText.empty() || portText.size() > 5 || portText.front() == '0' || error != std::errc() ||
      end != portText.data() + portText.size() || value != port)
    return false;
  std::string_view name = host.substr(0, colon);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
    if (name.find('%') != std::string_view::npos || name.find(':') == std::string_view::npos) return false;
  } else if (name.find_first_of("[]:") != std::string_view::npos) {
    // An IPv6 address must be bracketed; "fe80::1:8686" leaves "fe80::1" here and is refused.
    return false;
  }
  const auto asked = Bytes(name), local = Bytes(localAddress);
  // An address is settled here and is not looked up among the names.
  if (asked) return local && *asked == *local;
  return IsShowableHostName(name) &&
         std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, name); });
}

bool IsShowableHostName(std::string_view name) {
  if (name.empty() || name.size() > 253 || name.front() == '.' || name.front() == '-') return false;
  if (Bytes(name)) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.'; });
}

}  // namespace korvela
