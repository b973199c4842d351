#pragma once

#include <string>

namespace korvela {

class TGuestServer;

// What the host's pages show of song requests from phones, as JSON: whether the
// server runs, the addresses a phone opens (the first also as a QR code), the
// pairing code and whether guessing has stopped pairing, and the paired phones (at
// most "maxPhones") with their names and songs in the queue.
std::string GuestAccessJson(TGuestServer& server);

}  // namespace korvela
