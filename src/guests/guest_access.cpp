/*
 * Builds a JSON snapshot of the guest server, reading its state, its pairing and the LAN addresses
 * afresh on every call.
 */
#include "guests/guest_access.h"

#include <nlohmann/json.hpp>

#include "guests/guest_server.h"
#include "guests/lan_addresses.h"
#include "guests/qr_code.h"

namespace korvela {

std::string GuestAccessJson(TGuestServer& server) {
  nlohmann::json access{{"running", server.Running()}, {"error", server.LastError()}};
  // While the server is stopped the answer holds only "running" and "error", so a reader must not
  // count on the other keys.
  if (!server.Running()) return access.dump();
  nlohmann::json urls = nlohmann::json::array();
  for (const std::string& address : LanAddresses())
    urls.push_back("http://" + address + ":" + std::to_string(server.Port()) + "/");
  for (const std::string& name : server.Config().hostNames)
    urls.push_back("http://" + name + ":" + std::to_string(server.Port()) + "/");
  access["port"] = server.Port();
  access["urls"] = urls;
  // LAN addresses were added before the host names, so the QR code shows a LAN address when there
  // is one, otherwise the first host name; with neither, the key holds an empty array.
  access["qr"] = urls.empty() ? nlohmann::json::array() : nlohmann::json(QrRows(urls.front().get<std::string>()));
  access["code"] = server.Pairing().Code();
  // Wrong codes from everywhere are spent: nobody pairs until a new code or the wait's end.
  access["guessed"] = server.Pairing().Guessed();
  access["maxPhones"] = server.Pairing().MaxGuests();
  nlohmann::json phones = nlohmann::json::array();
  for (const TGuest& g : server.Pairing().Guests())
    phones.push_back({{"id", g.id}, {"name", g.name}, {"address", g.address}, {"orders", server.OrdersOf(g.id)}});
  access["phones"] = phones;
  return access.dump();
}

}  // namespace korvela
