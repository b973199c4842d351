#pragma once

#include "guests/guest_server.h"

namespace korvela {

// The settings of song requests from phones, with their defaults: off, port 8686,
// local network only, no "sing next", 20 orders a guest, 32 phones, no name of the
// machine shown besides its addresses ("GuestHostName").
struct TGuestSettings {
  bool enabled = false;
  TGuestServerConfig config;
};

// Read from the settings file; a value out of range reads as its default.
TGuestSettings ReadGuestSettings();
// Whether a setting key is one of these (its change reaches the guest server).
bool IsGuestSettingKey(const std::string& key);

}  // namespace korvela
