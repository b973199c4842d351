// Fuzzes what phones send the guest server. First the readers on their own (bodies,
// search queries, cookies, order ids, the catalogue's answers): any input must be read
// or refused with GuestRequestError, and what is read must keep the readers' rules.
// Then the same input as a whole request (request line, Host, cookies, other headers,
// body and its framing) sent over loopback to a real guest server (libsoup) running in
// this process on this thread's main loop: every connection must be answered or
// closed, a request naming another site is never served, nothing under /api/ but
// pairing is served without the session's cookie, and the server keeps running
// without holding on to descriptors.
#include <arpa/inet.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <glib-unix.h>
#include <glib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "guests/catalogue_fetcher.h"
#include "guests/guest_requests.h"
#include "guests/guest_server.h"
#include "queue/play_order_list.h"

namespace {

using namespace korvela;

// One guest server for the whole run, on a queue in a folder of its own.
struct TServerUnderTest {
  std::filesystem::path folder;
  std::unique_ptr<TKxPlayOrderList> orders;
  std::unique_ptr<TGuestServer> server;
  std::string token;  // a paired phone's session
  uint64_t runs = 0;

  TServerUnderTest() {
    char name[] = "/tmp/korvela-guest-fuzz-XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    folder = name;
    std::filesystem::create_directories(folder / "guest");
    for (const char* file : {"index.html", "guest.js", "guest.css", "icon.svg"})
      std::ofstream(folder / "guest" / file) << "<!-- " << file << " -->\n";
    orders = std::make_unique<TKxPlayOrderList>((folder / "ikx.dat").string(), TPlayListMode::plmHome);
    server = std::make_unique<TGuestServer>(*orders, folder / "guest", [] { return std::string(); });
    TGuestServerConfig config;
    config.port = 0;
    if (!server->Start(config)) std::abort();
    token = server->Pairing().Pair("192.168.1.9", server->Pairing().Code(), "fuzz").guest.token;
  }
  ~TServerUnderTest() {
    server.reset();
    // What the stop left for the main loop (closings, unpaused answers) lets go of its objects.
    for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
    orders.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::string Own() const { return "127.0.0.1:" + std::to_string(server->Port()); }
};

TServerUnderTest& Under() {
  static TServerUnderTest under;
  return under;
}

void Replace(std::string& text, std::string_view from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// What the input makes of a request; `foreign` when it surely names no address of
// the server: the port is nowhere in it, or its one Host header names another site.
struct TRequest {
  std::string text;
  std::string path;
  bool foreign = false;
};

size_t Count(std::string text, std::string_view part) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TRequest Compose(FuzzedDataProvider& in, TServerUnderTest& under) {
  const std::string own = under.Own();
  const std::string cookie = "korvela_guest=" + under.token;
  TRequest r;
  if (in.ConsumeBool()) {
    // As given, with the server's own words put in: {HOST}, {TOKEN}, {CODE}, and {LEN}
    // for the length of what follows the head.
    r.text = in.ConsumeRemainingBytesAsString();
    Replace(r.text, "{HOST}", own);
    Replace(r.text, "{TOKEN}", under.token);
    Replace(r.text, "{CODE}", under.server->Pairing().Code());
    const size_t head = r.text.find("\r\n\r\n");
    Replace(r.text, "{LEN}", std::to_string(head == std::string::npos ? 0 : r.text.size() - head - 4));
    const size_t space = r.text.find(' ');
    r.path = space == std::string::npos
                 ? ""
                 : r.text.substr(space + 1, r.text.find_first_of(" ?\r\n", space + 1) - space - 1);
    r.foreign = r.text.find(":" + std::to_string(under.server->Port())) == std::string::npos;
    return r;
  }
  static const char* const kMethods[] = {"GET", "POST", "DELETE", "PUT", "HEAD", "OPTIONS", "get"};
  static const char* const kPaths[] = {"/",           "/guest.js",     "/guest.css",   "/icon.svg",
                                       "/api/pair",   "/api/state",    "/api/events",  "/api/search",
                                       "/api/orders", "/api/orders/1", "/api/unknown", "/../etc/passwd"};
  static const char* const kTypes[] = {"application/json", "application/json; charset=utf-8", "text/plain", ""};
  const std::string method = in.ConsumeBool() ? in.PickValueInArray(kMethods) : in.ConsumeRandomLengthString(8);
  r.path = in.ConsumeBool() ? in.PickValueInArray(kPaths) : "/" + in.ConsumeRandomLengthString(32);
  std::string target = r.path;
  if (in.ConsumeBool()) target += "?" + in.ConsumeRandomLengthString(64);
  r.text = method + " " + target + (in.ConsumeBool() ? " HTTP/1.1\r\n" : " HTTP/1.0\r\n");
  std::string host;
  const int hostKind = in.ConsumeIntegralInRange(0, 5);
  switch (hostKind) {
    case 0: host = own; break;
    case 1: host = "[::ffff:127.0.0.1]:" + std::to_string(under.server->Port()); break;
    case 2: host = "evil.example:" + std::to_string(under.server->Port()); break;
    case 3: host = "127.0.0.1"; break;
    case 4: host = in.ConsumeRandomLengthString(24); break;
    default: break;  // none
  }
  if (!host.empty() || in.ConsumeBool()) r.text += "Host: " + host + "\r\n";
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0: r.text += "Cookie: " + cookie + "\r\n"; break;
    case 1: r.text += "Cookie: theme=dark; " + cookie + "; x=1\r\n"; break;
    case 2: r.text += "Cookie: " + in.ConsumeRandomLengthString(48) + "\r\n"; break;
    case 3: r.text += "Cookie: korvela_guest=" + in.ConsumeRandomLengthString(40) + "\r\n"; break;
    default: break;
  }
  const std::string type = in.PickValueInArray(kTypes);
  if (!type.empty()) r.text += "Content-Type: " + type + "\r\n";
  for (int extra = in.ConsumeIntegralInRange(0, 3); extra > 0; --extra)
    r.text += in.ConsumeRandomLengthString(24) + ": " + in.ConsumeRandomLengthString(48) + "\r\n";
  const int framing = in.ConsumeIntegralInRange(0, 3);
  std::string body = in.ConsumeRemainingBytesAsString();
  Replace(body, "{CODE}", under.server->Pairing().Code());
  switch (framing) {
    case 0: r.text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body; break;
    case 1: r.text += "Content-Length: " + std::to_string(body.size() / 2) + "\r\n\r\n" + body; break;
    case 2: {
      char size[16];
      std::snprintf(size, sizeof size, "%zx", body.size());
      r.text += "Transfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
      break;
    }
    default: r.text += "\r\n" + body; break;
  }
  r.foreign = r.text.find(":" + std::to_string(under.server->Port())) == std::string::npos ||
              ((hostKind == 2 || hostKind == 3) && Count(r.text, "host:") == 1);
  return r;
}

// A connection to the server as this side sees it: what came back, and whether it ended.
struct TExchange {
  int fd = -1;
  std::string answer;
  bool closed = false;
  bool late = false;
};

int OnAnswer(int fd, GIOCondition, void* exchange) {
  auto* x = static_cast<TExchange*>(exchange);
  char buffer[8192];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      x->answer.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) x->closed = true;
    break;
  }
  return x->closed ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

// Sends the request, serves it on this thread's main loop and gives back what the
// server answered before it closed the connection ("" when it answered nothing).
std::string Exchange(const std::string& request, uint16_t port) {
  TExchange x;
  x.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  // The server has not accepted yet: the kernel completes the connection meanwhile,
  // and holds what is sent (a few kilobytes at most).
  if (x.fd < 0 || connect(x.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) std::abort();
  for (size_t sent = 0; sent < request.size();) {
    const ssize_t n = send(x.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  shutdown(x.fd, SHUT_WR);  // nothing more comes: the server need not wait for it
  const unsigned watch = g_unix_fd_add(x.fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnAnswer, &x);
  const unsigned guard = g_timeout_add(
      10000,
      [](void* exchange) -> gboolean {
        static_cast<TExchange*>(exchange)->late = true;
        return G_SOURCE_CONTINUE;
      },
      &x);
  // A live view does not end by itself; the phone leaves it.
  while (!x.closed && x.answer.find("text/event-stream") == std::string::npos) {
    g_main_context_iteration(nullptr, TRUE);
    if (x.late) __builtin_trap();  // neither answered nor closed
  }
  if (!x.closed) g_source_remove(watch);
  g_source_remove(guard);
  close(x.fd);
  return x.answer;
}

void Serve(const uint8_t* data, size_t size) {
  TServerUnderTest& under = Under();
  // Guesses spend the wrong codes of all; a new code now and then gives them back.
  if (++under.runs % 256 == 0) under.server->Pairing().Renew();
  FuzzedDataProvider in(data, size);
  const TRequest request = Compose(in, under);
  const std::string answer = Exchange(request.text, under.server->Port());
  if (!under.server->Running()) __builtin_trap();
  if (answer.empty()) return;
  if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12) __builtin_trap();
  const int status = std::atoi(answer.c_str() + 9);
  if (status < 100 || status > 599) __builtin_trap();
  const bool served = status >= 200 && status < 300;
  if (served && request.foreign) __builtin_trap();
  // A session's token is 128 random bits: only the one given here can open anything.
  if (served && request.path.rfind("/api/", 0) == 0 && request.path != "/api/pair" &&
      request.text.find(under.token) == std::string::npos)
    __builtin_trap();
  // Every connection is let go: what is open stays within a small count.
  if (under.runs % 1024 == 0) {
    size_t open = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++open;
    if (open > 512) __builtin_trap();
  }
}

void Read(std::string_view text) {
  try {
    const TPairRequest pair = ReadPairRequest("application/json", text);
    if (pair.code.size() != 6 || pair.name.empty()) __builtin_trap();
  } catch (const GuestRequestError&) {}
  try {
    const TAddRequest add = ReadAddRequest("application/json; charset=utf-8", text);
    if (!IsSongNumber(add.songNumber)) __builtin_trap();
  } catch (const GuestRequestError&) {}
  try {
    const TSearchRequest search = ReadSearchRequest(text);
    if (search.page < 1 || search.page > kMaxGuestSearchPage) __builtin_trap();
  } catch (const GuestRequestError&) {}
  try {
    if (ReadOrderId(text) < 1) __builtin_trap();
  } catch (const GuestRequestError&) {}
  const std::string token = TokenFromCookie(text);
  if (!token.empty() && token.size() != 32) __builtin_trap();
  try {
    for (const TCatalogueSong& s : ReadCataloguePage(text).songs)
      if (!IsSongNumber(s.number)) __builtin_trap();
  } catch (const std::runtime_error&) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Read(std::string_view(reinterpret_cast<const char*>(data), size));
  Serve(data, size);
  return 0;
}
