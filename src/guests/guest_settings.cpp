/*
 * Reads each guest setting over the default already held by a fresh TGuestSettings, so a value
 * that is refused leaves that default standing.
 */
#include "guests/guest_settings.h"

#include "guests/own_host.h"
#include "state/app_setting.h"

namespace korvela {

bool IsGuestSettingKey(const std::string& key) { return key.rfind("Guest", 0) == 0; }

TGuestSettings ReadGuestSettings() {
  TGuestSettings s;
  TLumAppSetting store;
  s.enabled = store.GetAsBoolean("GuestRequests", s.enabled);
  const int32_t port = store.GetAsInteger("GuestPort", s.config.port);
  // Checked while still 32 bits wide: 70000 cast to uint16_t first would become 4464 and pass as a
  // port.
  if (port >= 1024 && port <= 65535) s.config.port = static_cast<uint16_t>(port);
  s.config.anyAddress = store.GetAsBoolean("GuestAnyAddress", s.config.anyAddress);
  s.config.topAllowed = store.GetAsBoolean("GuestTopAllowed", s.config.topAllowed);
  const int32_t most = store.GetAsInteger("GuestMaxOrders", s.config.maxOrders);
  if (most >= 1 && most <= 100) s.config.maxOrders = most;
  const int32_t phones = store.GetAsInteger("GuestMaxPhones", static_cast<int32_t>(s.config.maxGuests));
  if (phones >= 1 && phones <= 64) s.config.maxGuests = static_cast<size_t>(phones);
  const std::string name = store.GetAsString("GuestHostName", "");
  // The empty name is refused too, which leaves hostNames empty.
  if (IsShowableHostName(name)) s.config.hostNames = {name};
  return s;
}

}  // namespace korvela
