#include "guests/guest_connections.h"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <iterator>
#include <string_view>
#include <vector>

#include "guests/local_network.h"
#include "platform/debug_log.h"

namespace korvela {
namespace {

constexpr unsigned kSweepMs = 250;
constexpr int64_t kShutGraceMs = 2000;  // a shut connection libsoup has not closed by then is closed here
constexpr int kBacklog = 128;

int64_t NowMs() { return g_get_monotonic_time() / 1000; }

std::string Endpoint(GSocketAddress* address) {
  if (address == nullptr) return "";
  std::unique_ptr<char, decltype(&g_free)> text(g_socket_connectable_to_string(G_SOCKET_CONNECTABLE(address)), g_free);
  return text ? text.get() : "";
}

std::string Ip(GSocketAddress* address) {
  if (!G_IS_INET_SOCKET_ADDRESS(address)) return "";
  std::unique_ptr<char, decltype(&g_free)> text(
      g_inet_address_to_string(g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(address))), g_free);
  return text ? text.get() : "";
}

// The end of a request's head (an empty line, as libsoup reads it), counted from the
// start; npos while it has not come.
size_t HeadEnd(std::string_view bytes) {
  for (size_t at = bytes.find('\n'); at != std::string_view::npos; at = bytes.find('\n', at + 1)) {
    if (at + 1 < bytes.size() && bytes[at + 1] == '\n') return at + 2;
    if (at + 2 < bytes.size() && bytes[at + 1] == '\r' && bytes[at + 2] == '\n') return at + 3;
  }
  return std::string_view::npos;
}

// Whether a head is one a phone never sends and libsoup 3.2 would keep something of
// in memory for good: the method of every request (interned, so one of its own
// making each time grows the program), and the target of a request whose body's
// framing it cannot tell (a transfer encoding it does not know, a length that is not
// a number). Phones use the common methods and send their bodies with one plain
// length and no transfer encoding.
bool IsRefusedHead(std::string_view head) {
  static constexpr std::string_view kMethods[] = {"GET",   "HEAD",    "POST",  "PUT",    "DELETE",
                                                  "PATCH", "OPTIONS", "TRACE", "CONNECT"};
  const std::string_view method = head.substr(0, head.find(' '));
  if (std::find(std::begin(kMethods), std::end(kMethods), method) == std::end(kMethods)) return true;
  int lengths = 0;
  while (!head.empty()) {
    const size_t end = head.find('\n');
    const std::string_view line = head.substr(0, end);
    head = end == std::string_view::npos ? std::string_view{} : head.substr(end + 1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(line.substr(0, colon));
    name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c == ' ' || c == '\t'; }), name.end());
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == "transfer-encoding") return true;
    if (name != "content-length") continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
      value.remove_suffix(1);
    const bool number = !value.empty() && value.size() <= 15 &&
                        std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!number || ++lengths > 1) return true;
  }
  return false;
}

void SetLowWater(GSocket* socket, int bytes) {
  setsockopt(g_socket_get_fd(socket), SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes);
}

}  // namespace

TGuestConnections::TGuestConnections(SoupServer* server, const TConnectionLimits& limits)
    : server_(server), limits_(limits) {
  g_signal_connect(server_, "request-read", G_CALLBACK(&TGuestConnections::OnRead), this);
  g_signal_connect(server_, "request-finished", G_CALLBACK(&TGuestConnections::OnFinished), this);
  g_signal_connect(server_, "request-aborted", G_CALLBACK(&TGuestConnections::OnFinished), this);
}

TGuestConnections::~TGuestConnections() {
  g_signal_handlers_disconnect_by_data(server_, this);
  if (sweepSource_ != 0) g_source_remove(sweepSource_);
  if (service_ != nullptr) {
    g_signal_handlers_disconnect_by_data(service_, this);
    g_socket_service_stop(service_);
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    g_object_unref(service_);
  }
  for (auto& [endpoint, c] : open_) {
    Close(c);
    g_object_unref(c.stream);
  }
}

bool TGuestConnections::Listen(uint16_t port, std::string& error) {
  GSocketService* service = g_socket_service_new();
  g_socket_listener_set_backlog(G_SOCKET_LISTENER(service), kBacklog);
  GError* failure = nullptr;
  uint16_t got = port;
  if (port != 0) {
    if (!g_socket_listener_add_inet_port(G_SOCKET_LISTENER(service), port, nullptr, &failure)) got = 0;
  } else {
    got = g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(service), nullptr, &failure);
  }
  if (got == 0) {
    error = failure != nullptr ? failure->message : "cannot listen";
    g_clear_error(&failure);
    g_socket_listener_close(G_SOCKET_LISTENER(service));
    g_object_unref(service);
    return false;
  }
  service_ = service;
  port_ = got;
  g_signal_connect(service_, "incoming", G_CALLBACK(&TGuestConnections::OnIncoming), this);
  g_socket_service_start(service_);
  sweepSource_ = g_timeout_add(kSweepMs, &TGuestConnections::OnSweep, this);
  return true;
}

int TGuestConnections::OnIncoming(GSocketService*, GSocketConnection* stream, GObject*, void* self) {
  try {
    static_cast<TGuestConnections*>(self)->Incoming(stream);
  } catch (const std::exception& e) {
    DebugLog(std::string("guest connection: ") + e.what());
    g_io_stream_close(G_IO_STREAM(stream), nullptr, nullptr);
  }
  return TRUE;
}

void TGuestConnections::Incoming(GSocketConnection* stream) {
  GSocketAddress* remote = g_socket_connection_get_remote_address(stream, nullptr);
  const std::string endpoint = Endpoint(remote);
  const std::string ip = Ip(remote);
  if (remote != nullptr) g_object_unref(remote);
  // The same address and port as a connection closed since the last sweep.
  if (const auto old = open_.find(endpoint);
      old != open_.end() && g_io_stream_is_closed(G_IO_STREAM(old->second.stream))) {
    Close(old->second);
    g_object_unref(old->second.stream);
    open_.erase(old);
  }
  const std::string device = DeviceKey(ip);
  if (endpoint.empty() || open_.count(endpoint) != 0 || (localOnly_ && !IsLocalNetworkAddress(ip)) ||
      !MakeRoom(device)) {
    g_io_stream_close(G_IO_STREAM(stream), nullptr, nullptr);
    return;
  }
  Connection& c = open_[endpoint];
  c.owner = this;
  c.stream = static_cast<GSocketConnection*>(g_object_ref(stream));
  c.device = device;
  Enter(c, Phase::Head, limits_.requestMs);
  c.headSource = g_socket_create_source(g_socket_connection_get_socket(stream), G_IO_IN, nullptr);
  g_source_set_callback(c.headSource, G_SOURCE_FUNC(&TGuestConnections::OnHead), &c, nullptr);
  g_source_attach(c.headSource, nullptr);
}

int TGuestConnections::OnHead(GSocket*, unsigned, void* connection) {
  auto* c = static_cast<Connection*>(connection);
  try {
    c->owner->Head(*c);
  } catch (const std::exception& e) {
    DebugLog(std::string("guest connection: ") + e.what());
    c->owner->Shut(*c);
  }
  return G_SOURCE_CONTINUE;  // the source goes when the head has come or the connection is shut
}

// What has come of the head is looked at where it lies, and left for libsoup to read.
// A whole head goes on to libsoup; until then the socket wakes this again only when
// more has come (its low-water mark), or when the peer has ended or failed.
void TGuestConnections::Head(Connection& c) {
  GSocket* socket = g_socket_connection_get_socket(c.stream);
  std::vector<char> bytes(limits_.headBytes);
  const ssize_t got = recv(g_socket_get_fd(socket), bytes.data(), bytes.size(), MSG_PEEK | MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  // An error, the end, or no more than before (the peer stopped sending): no request comes.
  if (got <= 0 || static_cast<size_t>(got) == c.headSeen) return Shut(c);
  const std::string_view seen(bytes.data(), static_cast<size_t>(got));
  const size_t end = HeadEnd(seen);
  if (end == std::string_view::npos) {
    if (seen.size() >= limits_.headBytes) return Shut(c);
    c.headSeen = seen.size();
    SetLowWater(socket, static_cast<int>(c.headSeen + 1));
    return;
  }
  if (IsRefusedHead(seen.substr(0, end))) return Shut(c);
  HandOver(c);
}

void TGuestConnections::HandOver(Connection& c) {
  g_source_destroy(c.headSource);
  g_source_unref(c.headSource);
  c.headSource = nullptr;
  SetLowWater(g_socket_connection_get_socket(c.stream), 1);
  c.phase = Phase::Request;  // the head's time runs on while libsoup reads it
  GSocketAddress* remote = g_socket_connection_get_remote_address(c.stream, nullptr);
  GSocketAddress* local = g_socket_connection_get_local_address(c.stream, nullptr);
  GError* failure = nullptr;
  const bool taken = remote != nullptr && local != nullptr &&
                     soup_server_accept_iostream(server_, G_IO_STREAM(c.stream), local, remote, &failure);
  if (remote != nullptr) g_object_unref(remote);
  if (local != nullptr) g_object_unref(local);
  if (!taken) {
    DebugLog(std::string("guest connection: ") + (failure != nullptr ? failure->message : "not taken"));
    g_clear_error(&failure);
    Close(c);
  }
}

// Closed here: before libsoup has it, after it has let go, or when it did not close a shut one.
void TGuestConnections::Close(Connection& c) {
  if (c.headSource != nullptr) {
    g_source_destroy(c.headSource);
    g_source_unref(c.headSource);
    c.headSource = nullptr;
  }
  g_io_stream_close(G_IO_STREAM(c.stream), nullptr, nullptr);
}

// Whether a connection from `device` may be added, after shutting the one that has
// waited longest for its client when a limit is reached.
bool TGuestConnections::MakeRoom(const std::string& device) {
  size_t all = 0, mine = 0;
  for (const auto& [endpoint, c] : open_) {
    if (c.phase == Phase::Shut) continue;
    ++all;
    if (c.device == device) ++mine;
  }
  const bool own = mine >= limits_.mostPerDevice;
  if (!own && all < limits_.most) return true;
  Connection* oldest = nullptr;
  for (auto& [endpoint, c] : open_) {
    const bool waiting = c.phase == Phase::Head || c.phase == Phase::Request || c.phase == Phase::Body;
    if (waiting && (!own || c.device == device) && (oldest == nullptr || c.since < oldest->since)) oldest = &c;
  }
  if (oldest == nullptr) return false;
  Shut(*oldest);
  return true;
}

size_t TGuestConnections::Count() const {
  size_t count = 0;
  for (const auto& [endpoint, c] : open_) count += c.phase != Phase::Shut;
  return count;
}

void TGuestConnections::Enter(Connection& c, Phase phase, int64_t limitMs) {
  c.phase = phase;
  c.since = NowMs();
  c.deadline = limitMs > 0 ? c.since + limitMs : 0;
}

// Before libsoup has it, the connection is closed here. After, both directions end:
// libsoup reads the end of the stream, or fails to write, and closes it itself.
void TGuestConnections::Shut(Connection& c) {
  if (c.phase == Phase::Shut) return;
  if (c.phase == Phase::Head) Close(c);
  else g_socket_shutdown(g_socket_connection_get_socket(c.stream), TRUE, TRUE, nullptr);
  Enter(c, Phase::Shut, kShutGraceMs);
}

TGuestConnections::Connection* TGuestConnections::Find(SoupServerMessage* msg) {
  const auto it = open_.find(Endpoint(soup_server_message_get_remote_address(msg)));
  return it == open_.end() ? nullptr : &it->second;
}

void TGuestConnections::HeadRead(SoupServerMessage* msg) {
  if (Connection* c = Find(msg); c != nullptr && c->phase == Phase::Request) Enter(*c, Phase::Body, limits_.bodyMs);
}

void TGuestConnections::KeepOpen(SoupServerMessage* msg) {
  if (Connection* c = Find(msg); c != nullptr && c->phase != Phase::Shut) Enter(*c, Phase::Stream, 0);
}

void TGuestConnections::Cut(SoupServerMessage* msg) {
  if (Connection* c = Find(msg)) Shut(*c);
}

void TGuestConnections::OnRead(SoupServer*, SoupServerMessage* msg, void* self) {
  auto* me = static_cast<TGuestConnections*>(self);
  Connection* c = me->Find(msg);
  if (c != nullptr && (c->phase == Phase::Request || c->phase == Phase::Body))
    me->Enter(*c, Phase::Answer, me->limits_.answerMs);
}

// The answer is out (or given up): the connection waits for the next request.
void TGuestConnections::OnFinished(SoupServer*, SoupServerMessage* msg, void* self) {
  auto* me = static_cast<TGuestConnections*>(self);
  Connection* c = me->Find(msg);
  if (c != nullptr && c->phase != Phase::Shut) me->Enter(*c, Phase::Request, me->limits_.requestMs);
}

int TGuestConnections::OnSweep(void* self) {
  static_cast<TGuestConnections*>(self)->Sweep();
  return G_SOURCE_CONTINUE;
}

void TGuestConnections::Sweep() {
  const int64_t now = NowMs();
  for (auto it = open_.begin(); it != open_.end();) {
    Connection& c = it->second;
    if (!g_io_stream_is_closed(G_IO_STREAM(c.stream)) && c.deadline != 0 && now >= c.deadline) {
      if (c.phase != Phase::Shut) {
        Shut(c);
      } else {
        DebugLog("guest connection: closed after it was shut");
        Close(c);
      }
    }
    if (g_io_stream_is_closed(G_IO_STREAM(c.stream))) {
      Close(c);
      g_object_unref(c.stream);
      it = open_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace korvela
