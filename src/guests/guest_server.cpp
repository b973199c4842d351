/*
 * Serves the guest page and its JSON interface to phones over libsoup. A request passes Early as
 * soon as its headers are in, then Handle, which sends it to pairing, search, the queue or a live
 * view. Changes to the queue go back the other way: QueueChanged schedules one PushState, which
 * writes the new state to the open streams. owners_ ties order ids to guest ids and decides who
 * may delete what. Timers and idle callbacks carry a plain pointer to the server, so Stop removes
 * their sources before it takes anything apart.
 */
#include "guests/guest_server.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "guests/catalogue_fetcher.h"
#include "guests/guest_requests.h"
#include "guests/local_network.h"
#include "guests/own_host.h"
#include "platform/debug_log.h"
#include "queue/play_objects.h"
#include "queue/play_order_list.h"

namespace korvela {
namespace {

using Json = nlohmann::json;

constexpr int kPortsTried = 10;            // the configured port and the next ones, before any free one
constexpr size_t kMaxStreamsPerGuest = 4;  // a phone with a few tabs open
constexpr size_t kMaxStreams = 64;
constexpr unsigned kPingSeconds = 15;  // keeps idle streams open through proxies and finds dead ones
// What a live view may have waiting to be sent: a phone that stopped reading is cut
// off past it, instead of the program holding every state it misses.
constexpr size_t kMaxQueuedStreamBytes = 512 * 1024;

// The guest page's files, by the path a phone asks for.
const std::map<std::string, std::pair<std::string, std::string>>& PageFiles() {
  static const std::map<std::string, std::pair<std::string, std::string>> files{
      {"/", {"index.html", "text/html; charset=utf-8"}},
      {"/guest.js", {"guest.js", "text/javascript; charset=utf-8"}},
      {"/guest.css", {"guest.css", "text/css; charset=utf-8"}},
      {"/icon.svg", {"icon.svg", "image/svg+xml"}},
  };
  return files;
}

// A file that cannot be opened gives "", which ServeFile answers with 404.
std::string ReadWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return in ? text.str() : std::string();
}

void AnswerText(SoupServerMessage* msg, int status, const std::string& text) {
  soup_server_message_set_status(msg, static_cast<guint>(status), nullptr);
  // libsoup takes its own copy, so callers may pass a temporary such as the result of dump().
  soup_server_message_set_response(msg, "application/json; charset=utf-8", SOUP_MEMORY_COPY, text.data(), text.size());
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
}

void Answer(SoupServerMessage* msg, int status, const Json& body) { AnswerText(msg, status, body.dump()); }

void Refuse(SoupServerMessage* msg, int status, const std::string& reason) {
  Answer(msg, status, Json{{"error", reason}});
}

std::string RequestBody(SoupServerMessage* msg) {
  SoupMessageBody* body = soup_server_message_get_request_body(msg);
  GBytes* bytes = soup_message_body_flatten(body);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // The data pointer may be null for an empty body, and a std::string must not be built from null.
  std::string text(data != nullptr ? data : "", size);
  g_bytes_unref(bytes);
  return text;
}

std::string Header(SoupServerMessage* msg, const char* name) {
  const char* value = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
  return value != nullptr ? value : "";
}

// The address the phone connected to, not its own; Early compares the Host header with it.
// g_inet_address_to_string allocates the text, hence the g_free.
std::string LocalAddress(SoupServerMessage* msg) {
  GSocketAddress* local = soup_server_message_get_local_address(msg);
  if (!G_IS_INET_SOCKET_ADDRESS(local)) return "";
  char* text = g_inet_address_to_string(g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(local)));
  std::string address(text);
  g_free(text);
  return address;
}

Json Title(const TPlayTitle& t) {
  // No song becomes a JSON null rather than an object with empty names.
  if (t.SongName.empty()) return nullptr;
  Json j{{"name", t.SongName}, {"singer", t.SingerName}};
  if (!t.Performer.empty()) j["performer"] = t.Performer;
  return j;
}

std::string Escaped(const std::string& value) {
  // FALSE has non-ASCII bytes escaped too, and no reserved character is let through: "a&b é"
  // becomes a%26b%20%C3%A9, so a search text cannot add parameters to the catalogue's URL.
  char* out = g_uri_escape_string(value.c_str(), nullptr, FALSE);
  std::string text(out);
  g_free(out);
  return text;
}

}  // namespace

// A phone's live view: an answer that stays open and carries server-sent events.
struct TGuestServer::Stream {
  SoupServerMessage* msg = nullptr;  // referenced until finished
  int guestId = 0;
  gulong finishedHandler = 0, disconnectedHandler = 0, wroteHandler = 0;
  // Set by End or by the signals of the message. From then on nothing more is written, and
  // ForgetGone may delete the stream.
  bool finished = false;
  // given grows in Send, written in the wrote-body-data handler; their difference is what still
  // waits in memory.
  size_t given = 0, written = 0;  // bytes of the body

  // False, and nothing given, when the phone has not taken enough of what it was given.
  bool Send(const std::string& text) {
    // True, though nothing is sent: false would make the caller cut a connection that has already
    // ended.
    if (finished) return true;
    // The limit is 524288 bytes. With 600000 given and 100000 written, 500000 wait, so a text of
    // 30000 is turned down.
    if (given - written + text.size() > kMaxQueuedStreamBytes) return false;
    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    soup_message_body_append(body, SOUP_MEMORY_COPY, text.data(), text.size());
    given += text.size();
    // libsoup pauses a message once it has written all its body holds, so each addition has to
    // wake it.
    soup_server_message_unpause(msg);
    return true;
  }
  // Completing the body lets libsoup finish the answer. The flag makes a second call harmless, and
  // a call after the phone has gone does nothing.
  void End() {
    if (finished) return;
    finished = true;
    soup_message_body_complete(soup_server_message_get_response_body(msg));
    soup_server_message_unpause(msg);
  }
  // The handlers hold a plain pointer to this Stream, and the message may live on after it, so
  // they are disconnected before the reference is given up.
  ~Stream() {
    if (finishedHandler != 0) g_signal_handler_disconnect(msg, finishedHandler);
    if (disconnectedHandler != 0) g_signal_handler_disconnect(msg, disconnectedHandler);
    if (wroteHandler != 0) g_signal_handler_disconnect(msg, wroteHandler);
    g_object_unref(msg);
  }
};

// The clock looks at NowMs on each call, so one set after construction takes effect too.
// g_get_monotonic_time counts microseconds, hence the division by 1000.
TGuestServer::TGuestServer(TKxPlayOrderList& orders, std::filesystem::path pageFolder,
                           std::function<std::string()> catalogueUrl)
    : orders_(orders),
      pageFolder_(std::move(pageFolder)),
      catalogueUrl_(std::move(catalogueUrl)),
      pairing_(std::make_unique<TGuestPairing>([this] { return NowMs ? NowMs() : g_get_monotonic_time() / 1000; })),
      fetcher_(std::make_unique<TCatalogueFetcher>()) {}

// The flag is shared with the callbacks of searches still under way. It is cleared before Stop, so
// that they no longer touch the server, and Stop does not call OnGuestsChanged from here.
TGuestServer::~TGuestServer() {
  *alive_ = false;
  Stop();
}

// Starting again ends the sessions and live views of the run before, even when no port can be
// opened afterwards. On false, lastError_ holds the reason of the last port tried.
bool TGuestServer::Start(const TGuestServerConfig& config) {
  Stop();
  config_ = config;
  lastError_.clear();
  files_.clear();
  // Read once per start and kept in memory, so an edited page file shows only after the next
  // Start.
  for (const auto& [path, file] : PageFiles()) files_[path] = ReadWhole(pageFolder_ / file.first);

  server_ = soup_server_new("server-header", "Korvela", nullptr);
  soup_server_add_early_handler(server_, nullptr, &TGuestServer::OnEarly, this, nullptr);
  soup_server_add_handler(server_, nullptr, &TGuestServer::OnRequest, this, nullptr);
  connections_ = std::make_unique<TGuestConnections>(server_, config.connections);
  bool listening = false;
  // With port 8080 this tries 8080 to 8089, then 0.
  for (int i = 0; i <= kPortsTried && !listening; ++i) {
    // The last try takes any free port the system gives.
    const unsigned port = i < kPortsTried ? static_cast<unsigned>(config.port) + static_cast<unsigned>(i) : 0;
    // From 65530 the tries 65536 to 65539 are skipped; with a configured port of 0 the first ten
    // are, and the system chooses at once.
    if (i < kPortsTried && (port > 65535 || config.port == 0)) continue;
    listening = connections_->Listen(static_cast<uint16_t>(port), lastError_);
  }
  if (!listening) {
    // Goes before the server, whose pointer it was given.
    connections_.reset();
    g_object_unref(server_);
    server_ = nullptr;
    return false;
  }
  // May differ from the configured port. The Host check in Early needs the real one.
  port_ = connections_->Port();
  pairing_->SetMaxGuests(config.maxGuests);
  // A search begun in an earlier run compares its own number with this and drops its answer.
  ++generation_;
  pingSource_ = g_timeout_add_seconds(
      kPingSeconds,
      [](gpointer self) -> gboolean {
        static_cast<TGuestServer*>(self)->Ping();
        return G_SOURCE_CONTINUE;
      },
      this);
  // A port that was taken may have left its reason here before a later one worked.
  lastError_.clear();
  return true;
}

// Can be called in any state, also before the first Start. Sources go first because their
// callbacks use this server; streams go before the server, so that their signal handlers are off
// when it disconnects.
void TGuestServer::Stop() {
  if (pushSource_ != 0) g_source_remove(pushSource_);
  if (pingSource_ != 0) g_source_remove(pingSource_);
  if (guessingSource_ != 0) g_source_remove(guessingSource_);
  pushSource_ = pingSource_ = guessingSource_ = 0;
  for (auto& s : streams_) s->End();
  streams_.clear();
  if (server_ != nullptr) {
    soup_server_disconnect(server_);
    connections_.reset();
    g_object_unref(server_);
    server_ = nullptr;
  }
  port_ = 0;
  // Asked before the pairing is replaced, as the new one has no guests. The replacement also
  // brings a new code and makes the old tokens useless.
  const bool hadGuests = !pairing_->Guests().empty();
  pairing_ = std::make_unique<TGuestPairing>([this] { return NowMs ? NowMs() : g_get_monotonic_time() / 1000; });
  // Guest ids begin at 1 again with the new pairing, so an entry left here would give an old song
  // to a new phone. The songs themselves stay in the queue.
  owners_.clear();
  if (hadGuests && OnGuestsChanged && *alive_) OnGuestsChanged();
}

void TGuestServer::Configure(const TGuestServerConfig& config) {
  const uint16_t port = config_.port;
  config_ = config;
  // The sockets are already open on the old port, so a new one is not taken over here; that needs
  // Start.
  config_.port = port;
  pairing_->SetMaxGuests(config_.maxGuests);
  if (connections_) connections_->SetLimits(config_.connections);
  QueueChanged();  // the phones show what they may do
}

// The session ends first, then its live views. The guest's songs stay queued, and as ids are not
// reused while this pairing lasts, no other phone inherits them.
bool TGuestServer::RemoveGuest(int guestId) {
  if (!pairing_->Remove(guestId)) return false;
  CloseStreams(guestId);
  if (OnGuestsChanged) OnGuestsChanged();
  return true;
}

// Walks the queue rather than owners_, which may still name orders that have left it until the
// next PushState.
int TGuestServer::OrdersOf(int guestId) const {
  int count = 0;
  for (int i = 0; i < orders_.Count(); ++i) {
    const auto it = owners_.find(orders_[i].OrderId);
    if (it != owners_.end() && it->second == guestId) ++count;
  }
  return count;
}

// Several changes in one turn of the main loop lead to one push: while pushSource_ is set, further
// calls return at once.
void TGuestServer::QueueChanged() {
  if (server_ == nullptr || pushSource_ != 0) return;
  pushSource_ = g_idle_add(
      [](gpointer self) -> gboolean {
        auto* server = static_cast<TGuestServer*>(self);
        // Cleared before the push, so that a change made during it can schedule another, and Stop
        // does not remove a source that is already done.
        server->pushSource_ = 0;
        // An exception must not pass through GLib's C code, so it ends here in the log.
        try {
          server->PushState();
        } catch (const std::exception& e) {
          DebugLog(std::string("guest push: ") + e.what());
        }
        return G_SOURCE_REMOVE;
      },
      this);
}

void TGuestServer::SetAnnouncement(const TPlayTitle& now, const TPlayTitle& next) {
  now_ = now;
  next_ = next;
  QueueChanged();
}

// When Early sets a status, libsoup answers with it and does not call OnRequest; a request it
// leaves without one goes on.
void TGuestServer::OnEarly(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, void* self) {
  try {
    static_cast<TGuestServer*>(self)->Early(msg);
  } catch (const std::exception&) {
    Refuse(msg, 500, "internal error");
  }
}

// GuestRequestError is caught first because it is a std::exception too. Its reason goes to the
// phone, while the text of other errors goes only to the log.
void TGuestServer::OnRequest(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, void* self) {
  try {
    static_cast<TGuestServer*>(self)->Handle(msg, path != nullptr ? path : "");
  } catch (const GuestRequestError& e) {
    Refuse(msg, e.status(), e.what());
  } catch (const std::exception& e) {
    DebugLog(std::string("guest request: ") + e.what());
    Refuse(msg, 500, "internal error");
  }
}

std::string TGuestServer::Peer(SoupServerMessage* msg) {
  if (PeerOf) return PeerOf(msg);
  const char* host = soup_server_message_get_remote_host(msg);
  return host != nullptr ? host : "";
}

// Before the body is read: who asks, how, and how much.
void TGuestServer::Early(SoupServerMessage* msg) {
  if (connections_) connections_->HeadRead(msg);
  // One request a connection: a phone opens another for the next, and no connection
  // sits idle between requests.
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection", "close");
  // A refusal in this method comes before the body is read. The order matters: a stranger to the
  // network learns nothing from the later checks.
  if (!config_.anyAddress && !IsLocalNetworkAddress(Peer(msg))) return Refuse(msg, 403, "only for the local network");
  // A page of another site can reach this server through a name of its own that it
  // made point here (DNS rebinding); such a request names that site, and is not
  // answered at all.
  if (!IsOwnHost(Header(msg, "Host"), LocalAddress(msg), port_, config_.hostNames)) {
    soup_server_message_set_status(msg, 421, nullptr);
    return;
  }
  const std::string method = soup_server_message_get_method(msg);
  if (method != "GET" && method != "POST" && method != "DELETE") return Refuse(msg, 405, "method not allowed");
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  if (method == "POST") {
    if (soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH)
      return Refuse(msg, 411, "a length is required");
    // Tests the announced length, and exactly 4096 bytes still pass. ReadJsonObject applies the
    // same limit to what arrived.
    if (soup_message_headers_get_content_length(headers) > static_cast<goffset>(kMaxGuestBodyBytes))
      return Refuse(msg, 413, "the body is too large");
  } else if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CHUNKED ||
             soup_message_headers_get_content_length(headers) > 0) {
    // A Content-Length of 0 on GET or DELETE is let through.
    return Refuse(msg, 400, "no body expected");
  }
}

// The pointer leads into the pairing's list and holds only until a session is added or removed.
// Null stands for no cookie, a malformed one or an unknown token alike.
const TGuest* TGuestServer::Authorised(SoupServerMessage* msg) {
  const std::string token = TokenFromCookie(Header(msg, "Cookie"));
  return token.empty() ? nullptr : pairing_->FindByToken(token);
}

// The page and pairing come before the session check, since a phone needs both to get a session.
// Without one, other paths under /api/ answer 401 whether they exist or not.
void TGuestServer::Handle(SoupServerMessage* msg, const std::string& path) {
  const std::string method = soup_server_message_get_method(msg);
  if (method == "GET" && PageFiles().count(path) != 0) return ServeFile(msg, path);
  if (path == "/api/pair") {
    if (method != "POST") return Refuse(msg, 405, "method not allowed");
    return Pair(msg);
  }
  // rfind with position 0 looks only at the start of the path, so this is a prefix test.
  if (path.rfind("/api/", 0) != 0) return Refuse(msg, 404, "not found");
  const TGuest* guest = Authorised(msg);
  if (guest == nullptr) return Refuse(msg, 401, "not paired");
  const TGuest me = *guest;  // the pairing may change while this runs
  if (path == "/api/state" && method == "GET") return AnswerText(msg, 200, StateFor(me, SharedState()));
  if (path == "/api/events" && method == "GET") return OpenStream(msg, me);
  if (path == "/api/search" && method == "GET") return Search(msg, me);
  if (path == "/api/orders" && method == "POST") return AddOrder(msg, me);
  if (path.rfind("/api/orders/", 0) == 0 && method == "DELETE")
    return DeleteOrder(msg, me, path.substr(std::string("/api/orders/").size()));
  Refuse(msg, 404, "not found");
}

void TGuestServer::ServeFile(SoupServerMessage* msg, const std::string& path) {
  // Handle has checked that path is a key of PageFiles, and Start filled files_ from the same
  // keys, so a request never names a file on disk.
  const std::string& content = files_[path];
  if (content.empty()) return Refuse(msg, 404, "not found");
  soup_server_message_set_status(msg, 200, nullptr);
  soup_server_message_set_response(msg, PageFiles().at(path).second.c_str(), SOUP_MEMORY_COPY, content.data(),
                                   content.size());
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(headers, "Content-Security-Policy",
                               "default-src 'self'; img-src 'self' data:; object-src 'none'; frame-ancestors 'none'");
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  // The browser may keep a copy but must ask before using it, unlike the no-store of the JSON
  // answers.
  soup_message_headers_replace(headers, "Cache-Control", "no-cache");
}

void TGuestServer::Pair(SoupServerMessage* msg) {
  // A malformed request throws here, before Pair, and so does not count as a wrong code.
  const TPairRequest request = ReadPairRequest(Header(msg, "Content-Type"), RequestBody(msg));
  // Asked before and after, to catch the one request that spends the common budget, the tenth
  // wrong code. Later refusals find it already spent and do not alert the host again.
  const bool guessed = pairing_->Guessed();
  const TPairResult result = pairing_->Pair(Peer(msg), request.code, request.name);
  if (!guessed && pairing_->Guessed()) WatchGuessing();
  if (result.outcome == TPairOutcome::LockedOut) {
    Refuse(msg, 429, "too many wrong codes");
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Retry-After",
                                 std::to_string(result.retryAfterSeconds).c_str());
    return;
  }
  if (result.outcome == TPairOutcome::WrongCode) return Refuse(msg, 403, "wrong code");
  if (result.outcome == TPairOutcome::Full) return Refuse(msg, 503, "the host has as many phones as it takes");
  // The pairing has already dropped these sessions; their live views would otherwise stay open
  // without getting any state.
  for (const int id : result.replaced) CloseStreams(id);
  Answer(msg, 200, Json{{"id", result.guest.id}, {"name", result.guest.name}});
  // Host-only (no Domain): the browser sends it back to this address and no other
  // name, not even one of this machine's, so a page that reaches the server through a
  // name of its own never carries it. Path=/ for the page and its requests alike.
  // Browsers share cookies among the ports of one address; the token means nothing to
  // anything else there, and HttpOnly keeps it from the page's script.
  const std::string cookie =
      std::string(kGuestCookieName) + "=" + result.guest.token + "; Path=/; HttpOnly; SameSite=Strict";
  soup_message_headers_append(soup_server_message_get_response_headers(msg), "Set-Cookie", cookie.c_str());
  if (OnGuestsChanged) OnGuestsChanged();
}

// The host is told at once that codes are being guessed, and again when pairing is open again.
void TGuestServer::WatchGuessing() {
  if (OnGuestsChanged) OnGuestsChanged();
  if (guessingSource_ != 0) g_source_remove(guessingSource_);
  // The extra 50 ms let the timer fire after the wait has ended. If the oldest miss was 60 s ago,
  // 300000 ms remain and the timer is set to 300050.
  const int64_t ms = std::max<int64_t>(pairing_->GuessedForMs(), 0) + 50;
  guessingSource_ = g_timeout_add(
      static_cast<guint>(std::min<int64_t>(ms, TGuestPairing::kEverywhereWindowMs + 1000)),
      [](gpointer self) -> gboolean {
        auto* server = static_cast<TGuestServer*>(self);
        // GLib drops the source when this returns, so its id must not be kept for a later
        // g_source_remove.
        server->guessingSource_ = 0;
        // Still spent if more misses hold the budget, and then the wait is measured afresh.
        if (server->pairing_->Guessed()) server->WatchGuessing();
        else if (server->OnGuestsChanged) server->OnGuestsChanged();
        return G_SOURCE_REMOVE;
      },
      this);
}

// What every phone sees alike, as a JSON object text: written once for all of them.
std::string TGuestServer::SharedState() const {
  Json orders = Json::array();
  const int selected = orders_.Selected();
  // A row's "guest" is 0 when no phone owns the order; real guest ids begin at 1. An order's owner
  // stays named even after that phone's session has ended.
  for (int i = 0; i < orders_.Count(); ++i) {
    const TKxPlayOrder& o = orders_[i];
    const auto owner = owners_.find(o.OrderId);
    Json row{{"id", o.OrderId},
             {"no", o.SongNumber()},
             {"name", o.Song().SongName},
             {"singer", o.Song().SingerName},
             {"guest", owner != owners_.end() ? owner->second : 0},
             {"playing", i == selected}};
    if (!o.Performer.empty()) row["performer"] = o.Performer;
    orders.push_back(std::move(row));
  }
  // A next title of "*" is sent as null, as if there were none.
  return Json{{"topAllowed", config_.topAllowed},
              {"maxOrders", config_.maxOrders},
              {"now", Title(now_)},
              {"next", next_.SongName == "*" ? Json(nullptr) : Title(next_)},
              {"orders", std::move(orders)}}
      .dump();
}

// One phone's view: who it is and how many songs it has queued, then the shared part
// (an order of its own carries its id as "guest").
std::string TGuestServer::StateFor(const TGuest& guest, const std::string& shared) const {
  const std::string own = Json{{"me", {{"id", guest.id}, {"name", guest.name}}}, {"mine", OrdersOf(guest.id)}}.dump();
  // Joins two JSON objects as text by dropping the closing brace of one and the opening brace of
  // the other: {"me":{...},"mine":2} and {"maxOrders":5,...} give
  // {"me":{...},"mine":2,"maxOrders":5,...}. Both must have members, or the comma would be wrong.
  return own.substr(0, own.size() - 1) + "," + shared.substr(1);
}

void TGuestServer::Search(SoupServerMessage* msg, const TGuest&) {
  GUri* uri = soup_server_message_get_uri(msg);
  const char* query = g_uri_get_query(uri);
  const TSearchRequest request = ReadSearchRequest(query != nullptr ? query : "");
  // Asked anew for each search, so the address may become known or change while the server runs.
  std::string base = catalogueUrl_ ? catalogueUrl_() : std::string();
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty()) return Refuse(msg, 503, "the catalogue is not reachable yet");
  // by goes in unescaped, as ReadSearchRequest admits only four fixed words.
  const std::string url = base + "?q=" + Escaped(request.q) + "&by=" + request.by + "&lang=" + Escaped(request.lang) +
                          "&sort=popular&page=" + std::to_string(request.page) + "&size=20";
  // alive is a shared flag that outlives the server, so it is tested before any member is read.
  // server_ covers a Stop, and generation a Stop followed by a new Start.
  const bool taken = fetcher_->Fetch(url, [this, msg, alive = alive_, generation = generation_](
                                              std::optional<TCataloguePage> page, const std::string& error) {
    // The server may have been stopped meanwhile: its messages are then gone with it.
    if (*alive && generation_ == generation && server_ != nullptr) {
      if (!page) {
        DebugLog("guest search: " + error);
        Refuse(msg, 502, "the catalogue did not answer");
      } else {
        Json songs = Json::array();
        for (const TCatalogueSong& s : page->songs)
          songs.push_back(Json{
              {"no", s.number}, {"name", s.name}, {"singer", s.singer}, {"lang", s.language}, {"seconds", s.seconds}});
        Answer(msg, 200, Json{{"total", page->total}, {"page", page->page}, {"songs", std::move(songs)}});
      }
      // Undoes the pause set below; without it the answer would never be written.
      soup_server_message_unpause(msg);
    }
    // Pairs with the g_object_ref below and runs even when the answer is dropped, or the message
    // would leak.
    g_object_unref(msg);
  });
  if (!taken) return Refuse(msg, 503, "the catalogue is busy; try again");
  // The answer comes on a later turn of the main loop, never before this.
  g_object_ref(msg);
  // Keeps libsoup from sending an answer when this handler returns with none set.
  soup_server_message_pause(msg);
}

// The phone supplies only a number; name, singer and length come from the fetcher's own entry, and
// the performer from the session. The limit counts songs still in the queue, so one that has left
// it frees a place.
void TGuestServer::AddOrder(SoupServerMessage* msg, const TGuest& guest) {
  const TAddRequest request = ReadAddRequest(Header(msg, "Content-Type"), RequestBody(msg));
  const TCatalogueSong* song = fetcher_->Known(request.songNumber);
  if (song == nullptr) return Refuse(msg, 404, "not a song from the catalogue");
  if (request.top && !config_.topAllowed) return Refuse(msg, 403, "the host does not allow this");
  if (OrdersOf(guest.id) >= config_.maxOrders) return Refuse(msg, 429, "too many songs in the queue");
  const Json order = Json::array({Json{{"Source", "guest"},
                                       {"Performer", guest.name},
                                       {"Song",
                                        {{"SongNumber", song->number},
                                         {"SongName", song->name},
                                         {"SingerName", song->singer},
                                         {"LanguageName", song->language},
                                         {"Duration", song->seconds},
                                         {"SongFile", {{"SongNumber", song->number}}}}}}});
  const int before = orders_.Count();
  // The count must have grown by exactly one, because the next step takes the last entry for the
  // new order.
  if (!orders_.Add(order.dump()) || orders_.Count() != before + 1) return Refuse(msg, 500, "the queue did not take it");
  const int32_t id = orders_[orders_.Count() - 1].OrderId;
  owners_[id] = guest.id;
  // With Selected() at 2 the song moves to index 3; max keeps the target from falling below 0.
  if (request.top) orders_.Move(id, std::max(0, orders_.Selected() + 1));
  Answer(msg, 201, Json{{"id", id}});
  QueueChanged();
}

void TGuestServer::DeleteOrder(SoupServerMessage* msg, const TGuest& guest, const std::string& idText) {
  const int32_t id = ReadOrderId(idText);
  const auto owner = owners_.find(id);
  // An unknown order, someone else's and one that has left the queue get the same answer.
  if (owner == owners_.end() || owner->second != guest.id || orders_.Find(id) < 0)
    return Refuse(msg, 403, "not your song");
  if (!orders_.Delete(std::to_string(id))) return Refuse(msg, 500, "the queue did not take it");
  // Only after the queue has let go of the order, so that a failed delete leaves the phone its
  // owner.
  owners_.erase(id);
  Answer(msg, 200, Json{{"id", id}});
  QueueChanged();
}

void TGuestServer::OpenStream(SoupServerMessage* msg, const TGuest& guest) {
  // Views that have ended would otherwise count against both limits, and a phone that reconnects
  // could be refused.
  ForgetGone();
  const auto mine =
      std::count_if(streams_.begin(), streams_.end(), [&](const auto& s) { return s->guestId == guest.id; });
  if (streams_.size() >= kMaxStreams || static_cast<size_t>(mine) >= kMaxStreamsPerGuest)
    return Refuse(msg, 429, "too many live views");
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  // Ended by closing the connection (each carries one request): a chunked body would
  // be closed by libsoup on a thread of GLib's pool.
  soup_message_headers_set_encoding(headers, SOUP_ENCODING_EOF);
  soup_message_headers_replace(headers, "Content-Type", "text/event-stream; charset=utf-8");
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  soup_server_message_set_status(msg, 200, nullptr);
  // Lets libsoup drop each piece once written; a view open for hours would otherwise keep its
  // whole history in memory.
  soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);
  auto stream = std::make_unique<Stream>();
  stream->msg = static_cast<SoupServerMessage*>(g_object_ref(msg));
  stream->guestId = guest.id;
  // Only marks the stream. Deleting it here could pull it out from under a loop over streams_ that
  // caused the signal.
  const auto gone = G_CALLBACK(+[](SoupServerMessage*, gpointer s) { static_cast<Stream*>(s)->finished = true; });
  stream->finishedHandler = g_signal_connect(msg, "finished", gone, stream.get());
  stream->disconnectedHandler = g_signal_connect(msg, "disconnected", gone, stream.get());
  stream->wroteHandler = g_signal_connect(
      msg, "wrote-body-data",
      G_CALLBACK(+[](SoupServerMessage*, guint size, gpointer s) { static_cast<Stream*>(s)->written += size; }),
      stream.get());
  // Lifts the time limit for answers, which would otherwise end the view.
  if (connections_) connections_->KeepOpen(msg);
  // retry asks the browser to wait 2000 ms before it reconnects, and a blank line ends each event.
  // The first state goes out at once, without waiting for a change.
  Send(*stream, "retry: 2000\n\nevent: state\ndata: " + StateFor(guest, SharedState()) + "\n\n");
  // Moving the unique_ptr leaves the Stream at its address, so the pointers given to the handlers
  // stay good.
  streams_.push_back(std::move(stream));
}

// Erases from streams_, so it must not be called inside a loop over it.
void TGuestServer::ForgetGone() {
  streams_.erase(std::remove_if(streams_.begin(), streams_.end(), [](const auto& s) { return s->finished; }),
                 streams_.end());
}

void TGuestServer::Send(Stream& stream, const std::string& text) {
  if (stream.Send(text)) return;
  DebugLog("guest stream: the phone does not read; cut off");
  // The stream is marked finished and stays in streams_, where the next ForgetGone removes it; its
  // reference keeps msg valid for the Cut.
  stream.End();
  if (connections_) connections_->Cut(stream.msg);
}

void TGuestServer::CloseStreams(int guestId) {
  for (auto& s : streams_)
    if (s->guestId == guestId) {
      // Tells the page that its session is over, so the end of the stream is not mistaken for a
      // lost connection. If Send had to cut the phone off, End does nothing more.
      Send(*s, "event: removed\ndata: {}\n\n");
      s->End();
    }
  ForgetGone();
}

void TGuestServer::PushState() {
  ForgetGone();
  // Comes before the early return, so that owners_ shrinks with the queue even while no phone is
  // watching.
  for (auto it = owners_.begin(); it != owners_.end();)
    it = orders_.Find(it->first) < 0 ? owners_.erase(it) : std::next(it);
  if (streams_.empty()) return;
  const std::string shared = SharedState();
  for (auto& s : streams_) {
    const TGuest* guest = pairing_->FindById(s->guestId);
    if (guest == nullptr) continue;
    Send(*s, "event: state\ndata: " + StateFor(*guest, shared) + "\n\n");
  }
}

void TGuestServer::Ping() {
  ForgetGone();
  // A line that starts with a colon is a comment in server-sent events, which the page never sees.
  // Pings count towards the limit of waiting bytes like other text.
  for (auto& s : streams_) Send(*s, ": ping\n\n");
}

}  // namespace korvela
