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
typedef struct _GSource GSource;
typedef struct _GSocket GSocket;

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
  size_t headBytes = 8192;    // a phone's request line and headers take one or two kilobytes
};

// The guest server's door. libsoup's server has no limits of its own on connections
// and no time limits, so the listening sockets are ours: each connection is counted,
// and handed to libsoup (soup_server_accept_iostream) once the head of its request
// has come whole, and followed through the server's signals. A connection from
// outside the local network (unless allowed), whose head does not come in time, is
// too large, has a method of its own or frames its body otherwise than by one plain
// length, whose body does not come in time, that is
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
  // Whether peers outside the local network are shut as they connect.
  void SetLocalOnly(bool localOnly) { localOnly_ = localOnly; }

  // The head of the request on `msg` has come: the body has its own time.
  void HeadRead(SoupServerMessage* msg);
  // The answer on `msg` is a live stream: its connection stays while it lasts.
  void KeepOpen(SoupServerMessage* msg);
  // Shuts the connection of `msg` now.
  void Cut(SoupServerMessage* msg);
  // Connections open now and not being shut (those libsoup is closing are left out).
  size_t Count() const;

 private:
  // Head: ours, until the head of the first request has come; then libsoup's.
  enum class Phase { Head, Request, Body, Answer, Stream, Shut };
  struct Connection {
    TGuestConnections* owner = nullptr;
    GSocketConnection* stream = nullptr;  // referenced
    std::string device;
    Phase phase = Phase::Head;
    int64_t since = 0;              // when the phase began
    int64_t deadline = 0;           // 0: none
    GSource* headSource = nullptr;  // while the head comes
    size_t headSeen = 0;            // bytes of it seen so far
  };
  using Open = std::map<std::string, Connection>;  // by the peer's address and port

  static int OnIncoming(GSocketService*, GSocketConnection* stream, GObject*, void* self);
  static void OnRead(SoupServer*, SoupServerMessage* msg, void* self);
  static void OnFinished(SoupServer*, SoupServerMessage* msg, void* self);
  static int OnSweep(void* self);
  static int OnHead(GSocket* socket, unsigned condition, void* connection);
  void Head(Connection& c);
  void HandOver(Connection& c);
  void Close(Connection& c);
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
  bool localOnly_ = true;
  unsigned sweepSource_ = 0;
  Open open_;
};

}  // namespace korvela
