#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvela {

// Whether a request's Host header names this server: the address the request came in
// on, as an IP literal with the server's port (what a browser sends for the address
// it was shown: "192.168.1.5:8686", "[fe80::1]:8686"), or one of `names` (names the
// host chose to show, compared without case) with the port. A page of another site
// whose name was made to point here (DNS rebinding) sends its own name, and is not
// answered.
bool IsOwnHost(std::string_view host, std::string_view localAddress, uint16_t port,
               const std::vector<std::string>& names);

// Whether a text can be shown as this server's name: a DNS name of letters, digits,
// "-" and ".", at most 253 characters, that is not an IP address.
bool IsShowableHostName(std::string_view name);

}  // namespace korvela
