#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "guests/guest_connections.h"
#include "guests/guest_pairing.h"
#include "queue/play_types.h"

typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;
typedef struct _GHashTable GHashTable;

namespace korvela {

class TKxPlayOrderList;
class TCatalogueFetcher;

struct TGuestServerConfig {
  uint16_t port = 8686;                                 // the first port tried; the next few, then any free one
  bool anyAddress = false;                              // answer addresses outside the local network too
  bool topAllowed = false;                              // guests may put a song right after the one that plays
  int maxOrders = 20;                                   // orders one guest may have in the queue at once
  size_t maxGuests = TGuestPairing::kDefaultMaxGuests;  // phones paired at once
  // Names of this machine the host shows besides its addresses ("karaoke.local"):
  // requests naming them are answered like those naming an address.
  std::vector<std::string> hostNames;
  TConnectionLimits connections;
};

// Song requests from phones on the same network: a small HTTP server on the main
// loop serving the guest page, pairing phones by the code on the screen, and
// letting paired phones search the catalogue (fetched by the program), add songs
// under their name, remove their own, and follow the queue live (server-sent
// events). It reaches the queue and the catalogue only: no page object, setting
// or page script of the program. Main thread only.
class TGuestServer {
 public:
  // `pageFolder` holds the guest page's files; `catalogueUrl` gives the catalogue's
  // address ("" while the service connection is not prepared).
  TGuestServer(TKxPlayOrderList& orders, std::filesystem::path pageFolder, std::function<std::string()> catalogueUrl);
  ~TGuestServer();
  TGuestServer(const TGuestServer&) = delete;
  TGuestServer& operator=(const TGuestServer&) = delete;

  // Listens on all interfaces; false (with the reason in LastError) when no port
  // could be had. A running server is restarted, which ends every session.
  bool Start(const TGuestServerConfig& config);
  void Stop();
  bool Running() const { return server_ != nullptr; }
  // Rules that apply at once, without a restart (the port needs one).
  void Configure(const TGuestServerConfig& config);
  const TGuestServerConfig& Config() const { return config_; }
  uint16_t Port() const { return port_; }
  const std::string& LastError() const { return lastError_; }

  TGuestPairing& Pairing() { return *pairing_; }
  // Ends a phone's session and its live streams; false when there is no such phone.
  bool RemoveGuest(int guestId);
  // How many orders of a guest are in the queue.
  int OrdersOf(int guestId) const;

  // The queue changed, or what plays and what follows: the phones hear of it on
  // the next turn of the main loop (changes that come together go out once).
  void QueueChanged();
  void SetAnnouncement(const TPlayTitle& now, const TPlayTitle& next);

  // Phones paired or removed.
  std::function<void()> OnGuestsChanged;
  // Where a request came from; tests put other addresses in its place.
  std::function<std::string(SoupServerMessage*)> PeerOf;
  // The time in milliseconds that the pairing's limits count in (steady); tests put their own.
  std::function<int64_t()> NowMs;
  // Connections open now.
  size_t Connections() const { return connections_ ? connections_->Count() : 0; }

 private:
  struct Stream;
  static void OnEarly(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, void* self);
  static void OnRequest(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, void* self);
  void Early(SoupServerMessage* msg);
  void Handle(SoupServerMessage* msg, const std::string& path);
  void ServeFile(SoupServerMessage* msg, const std::string& path);
  void Pair(SoupServerMessage* msg);
  void Search(SoupServerMessage* msg, const TGuest& guest);
  void AddOrder(SoupServerMessage* msg, const TGuest& guest);
  void DeleteOrder(SoupServerMessage* msg, const TGuest& guest, const std::string& idText);
  void OpenStream(SoupServerMessage* msg, const TGuest& guest);
  void CloseStreams(int guestId);
  void Send(Stream& stream, const std::string& text);
  void WatchGuessing();
  void PushState();
  void Ping();
  std::string SharedState() const;
  std::string StateFor(const TGuest& guest, const std::string& shared) const;
  const TGuest* Authorised(SoupServerMessage* msg);
  std::string Peer(SoupServerMessage* msg);
  void ForgetGone();

  TKxPlayOrderList& orders_;
  std::filesystem::path pageFolder_;
  std::function<std::string()> catalogueUrl_;
  std::unique_ptr<TGuestPairing> pairing_;
  std::unique_ptr<TCatalogueFetcher> fetcher_;
  TGuestServerConfig config_;
  SoupServer* server_ = nullptr;
  std::unique_ptr<TGuestConnections> connections_;
  uint16_t port_ = 0;
  std::string lastError_;
  std::map<std::string, std::string> files_;  // path -> content, read at start
  std::map<int32_t, int> owners_;             // order id -> guest id
  std::vector<std::unique_ptr<Stream>> streams_;
  TPlayTitle now_, next_;
  unsigned pushSource_ = 0, pingSource_ = 0, guessingSource_ = 0;
  uint64_t generation_ = 0;  // one a start: answers that come late know their server
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvela
