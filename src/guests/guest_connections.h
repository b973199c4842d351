#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;
typedef struct _GSocketService GSocketService;
typedef struct _GSocketConnection GSocketConnection;
typedef struct _GSocketAddress GSocketAddress;
typedef struct _GObject GObject;

namespace korvela {

// How many connections the guest server keeps, and how long each may take. A phone
// sends a whole request at once, and the server closes the connection after its
// answer (live streams last as long as the phone follows them).
struct TConnectionLimits {
  size_t most = 256;          // open connections in all (each is a descriptor of the program)
  size_t mostPerDevice = 64;  // from one device (DeviceKey): a browser opens six, plus live views
  int64_t requestMs = 5000;   // from the connection (or the end of an answer) to a whole head
  int64_t bodyMs = 5000;      // from the head to the end of the body
  int64_t answerMs = 30000;   // from the request to the end of its answer; live streams have none
};

// The guest server's door. libsoup's server has no limits of its own on connections
// and no time limits, so the listening sockets are ours: each connection is counted
// and handed to libsoup (soup_server_accept_iostream), and followed through the
// server's signals. A connection that does not send its request in time, that is
// kept idle after an answer, or whose answer is not taken is shut; when the limits
// are reached, the connection that has waited longest for its client makes room, and
// without one the new connection is closed at once. Main thread only.
class TGuestConnections {
 public:
  TGuestConnections(SoupServer* server, const TConnectionLimits& limits);
  ~TGuestConnections();
  TGuestConnections(const TGuestConnections&) = delete;
  TGuestConnections& operator=(const TGuestConnections&) = delete;

  // Listens on every interface at `port` (0: any free one); false with the reason in `error`.
  bool Listen(uint16_t port, std::string& error);
  uint16_t Port() const { return port_; }
  void SetLimits(const TConnectionLimits& limits) { limits_ = limits; }

  // The head of the request on `msg` has come: the body has its own time.
  void HeadRead(SoupServerMessage* msg);
  // The answer on `msg` is a live stream: its connection stays while it lasts.
  void KeepOpen(SoupServerMessage* msg);
  // Shuts the connection of `msg` now.
  void Cut(SoupServerMessage* msg);
  // Connections open now and not being shut (those libsoup is closing are left out).
  size_t Count() const;

 private:
  enum class Phase { Request, Body, Answer, Stream, Shut };
  struct Connection {
    GSocketConnection* stream = nullptr;  // referenced
    std::string device;
    Phase phase = Phase::Request;
    int64_t since = 0;     // when the phase began
    int64_t deadline = 0;  // 0: none
  };
  using Open = std::map<std::string, Connection>;  // by the peer's address and port

  static int OnIncoming(GSocketService*, GSocketConnection* stream, GObject*, void* self);
  static void OnRead(SoupServer*, SoupServerMessage* msg, void* self);
  static void OnFinished(SoupServer*, SoupServerMessage* msg, void* self);
  static int OnSweep(void* self);
  void Incoming(GSocketConnection* stream);
  bool MakeRoom(const std::string& device);
  void Shut(Connection& c);
  void Enter(Connection& c, Phase phase, int64_t limitMs);
  void Sweep();
  Connection* Find(SoupServerMessage* msg);

  SoupServer* server_;
  TConnectionLimits limits_;
  GSocketService* service_ = nullptr;
  uint16_t port_ = 0;
  unsigned sweepSource_ = 0;
  Open open_;
};

}  // namespace korvela
