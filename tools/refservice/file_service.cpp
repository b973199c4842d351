/*
 * Requests first meet the pre-routing handler, which logs and spoils the protocol's requests and
 * lets the rest through to the file route. That route logs, finds the file, reads the range, takes
 * one fault and then chooses a body to suit it. Bodies are made by callbacks that the library runs
 * after the handler has returned, so they share ownership of their open file. The rules, the log
 * and the stop flag are held by reference and must outlive the server. Long waits look at the flag
 * in short steps, so that stopping isn't held up.
 */
#include "file_service.h"

#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

namespace refservice {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Returns host byte order, to compare with the request's ports. Other address families give -1,
// which equals no real port.
int PortOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return -1;
}

// "Refuse": the connection of this request is shut without a byte of answer.
// cpp-httplib does not hand the socket to handlers, so it is found by its ports.
void DropConnection(const httplib::Request& req) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return;
  while (dirent* entry = ::readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    // atoi turns "." and ".." into 0, so this skips them along with the standard streams.
    if (fd <= 2) continue;
    sockaddr_storage local{}, peer{};
    socklen_t localLen = sizeof local, peerLen = sizeof peer;
    // Fails for descriptors that are not sockets; the peer lookup below fails for the listening
    // socket.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0) continue;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) continue;
    // Connections to this service share the local port, so the peer's port tells them apart. The
    // socket is shut down, not closed, because the library still owns the descriptor and will
    // close it.
    if (PortOf(local) == req.local_port && PortOf(peer) == req.remote_port) {
      ::shutdown(fd, SHUT_RDWR);
      break;
    }
  }
  ::closedir(dir);
}

// Waits `ms`, ending early when the service stops.
void Wait(int64_t ms, const std::atomic<bool>& stopping) {
  // Sleeps in 20 ms steps so a stop is noticed soon; zero or a negative time returns at once.
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!stopping && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// An answer body of filler bytes: `length` spaces (blank to a JSON reader too),
// in large pieces, or with `pauseMs` one byte at a time with that pause between.
void SetFillerBody(httplib::Response& res, int64_t length, int64_t pauseMs, const std::atomic<bool>& stopping) {
  // The library calls this again until the full length is sent; the inner length is what remains.
  res.set_content_provider(static_cast<size_t>(length), "application/octet-stream",
                           [pauseMs, &stopping](size_t offset, size_t length, httplib::DataSink& sink) {
                             // Shared by all answers and only read, so a flood of 104857600 bytes
                             // goes out as 1600 pieces without being held in memory.
                             static const std::string kFiller(64 * 1024, ' ');
                             // The first byte goes without a pause, so 1000 bytes at 10 ms take
                             // about 10 seconds.
                             if (pauseMs > 0 && offset > 0) Wait(pauseMs, stopping);
                             const size_t piece = pauseMs > 0 ? 1 : std::min(length, kFiller.size());
                             return sink.write(kFiller.data(), piece);
                           });
}

// partial separates a met range (status 206) from the whole file, even when the range happens to
// cover all of it.
struct ByteRange {
  int64_t from = 0, length = 0;
  bool partial = false;
};

// One "bytes=a-b", "bytes=a-" or "bytes=-n" range; nullopt when it cannot be met.
std::optional<ByteRange> ParseRange(const std::string& header, int64_t size) {
  ByteRange r{0, size, false};
  if (header.empty()) return r;
  const std::string prefix = "bytes=";
  // Another unit, or a list of ranges, is ignored and the whole file is served.
  if (header.compare(0, prefix.size(), prefix) != 0 || header.find(',') != std::string::npos) return r;
  const std::string text = header.substr(prefix.size());
  const auto dash = text.find('-');
  if (dash == std::string::npos) return r;
  const std::string a = text.substr(0, dash), b = text.substr(dash + 1);
  try {
    int64_t first, last;
    if (a.empty()) {
      // For size 1000, "-200" gives bytes 800 to 999; a count above the size starts at 0.
      const int64_t n = std::stoll(b);
      first = std::max<int64_t>(0, size - n);
      last = size - 1;
    } else {
      first = std::stoll(a);
      // An end past the file is pulled back: "900-2000" of 1000 bytes becomes 900 to 999, length
      // 100.
      last = b.empty() ? size - 1 : std::min<int64_t>(std::stoll(b), size - 1);
    }
    // A start at or past the end cannot be met, so an empty file meets no range.
    if (first >= size || last < first) return std::nullopt;
    return ByteRange{first, last - first + 1, true};
  } catch (...) {
    // Text that is not a number counts as no range at all.
    return r;
  }
}

// The leading slash has to go, because joining an absolute path would replace the root: with root
// "data", "/a/b.mp4" becomes "data/a/b.mp4". A path with a ".." part is refused.
std::optional<fs::path> LocateFile(const fs::path& root, const std::string& urlPath) {
  const fs::path relative = fs::path(urlPath).relative_path();
  for (const auto& part : relative)
    if (part == "..") return std::nullopt;
  const fs::path file = root / relative;
  std::error_code ec;
  // The error code form doesn't throw, so a missing file or a folder simply gives nullopt.
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

// Sends a file's bytes [from, from+length) with the fault applied to the body.
struct BodySender {
  // One sender serves one answer. It lives behind a shared pointer because a stream cannot be
  // copied, while the library's stored callback must be copyable.
  std::ifstream in;
  int64_t from = 0;
  Fault fault;
  bool stalled = false;
  Clock::time_point begun = Clock::now();
  const std::atomic<bool>* stopping = nullptr;

  // Called repeatedly with the offset reached so far, counted from the start of the range, not of
  // the file. False aborts the answer; true with nothing written brings another call at the same
  // offset.
  bool Send(size_t offset, size_t length, httplib::DataSink& sink) {
    size_t chunk = std::min<size_t>(length, 64 * 1024);
    if (fault.kind == FaultKind::Dribble) {
      if (offset > 0) Wait(fault.ms, *stopping);
      chunk = 1;
    }
    if (fault.kind == FaultKind::Rate) {
      // About a fiftieth of a second's bytes, but at least 1024: 100000 bytes a second gives
      // pieces of 2000, due 20 ms apart.
      chunk = std::min<size_t>(chunk, std::max<int64_t>(1024, fault.bps / 50));
      // Hold the body to the rate: the bytes so far may not run ahead of the clock.
      const auto due = begun + std::chrono::microseconds(static_cast<int64_t>(offset) * 1000000 / fault.bps);
      while (!*stopping && Clock::now() < due)
        std::this_thread::sleep_until(std::min(due, Clock::now() + std::chrono::milliseconds(20)));
    }
    const auto at = static_cast<size_t>(std::max<int64_t>(0, fault.at));
    const bool faultAhead = (fault.kind == FaultKind::Cut || (fault.kind == FaultKind::Stall && !stalled));
    // Ends the piece exactly at the fault. With at=1000, the first call sends 1000 bytes; the next
    // starts at 1000, gets an empty piece and so reaches the fault below. A position past the body
    // is never reached.
    if (faultAhead && at >= offset && at < offset + chunk) chunk = at - offset;
    if (chunk > 0) {
      std::string buffer(chunk, '\0');
      in.seekg(from + static_cast<int64_t>(offset));
      // A short read means the announced length can't be kept, so the answer is aborted.
      if (!in.read(buffer.data(), static_cast<std::streamsize>(chunk))) return false;
      return sink.write(buffer.data(), chunk);
    }
    if (fault.kind == FaultKind::Cut) return false;  // closes the connection mid-body
    // Without this mark the next call, at the same offset, would stall again instead of sending
    // the rest.
    stalled = true;
    Wait(fault.ms, *stopping);
    return true;
  }
};

// "Oversize": the file's bytes with no length announced, then filler after them,
// `fault.at` bytes (-1: until the client goes), at `fault.bps` when given.
void SendOversize(httplib::Response& res, const fs::path& file, const Fault& fault, const std::atomic<bool>& stopping) {
  auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
  const auto size = static_cast<int64_t>(fs::file_size(file));
  const auto begun = Clock::now();
  // The stream, size, start time and fault are copied in, since the handler's own variables are
  // gone when this runs.
  res.set_chunked_content_provider("application/octet-stream", [=, &stopping](size_t offset, httplib::DataSink& sink) {
    const auto sent = static_cast<int64_t>(offset);
    if (stopping) return false;
    // done() ends the chunked body; with at = -1 this point is never reached.
    if (fault.at >= 0 && sent >= size + fault.at) {
      sink.done();
      return true;
    }
    if (fault.bps > 0) {
      const auto due = begun + std::chrono::microseconds(sent * 1000000 / fault.bps);
      // Sleeps 20 ms at most, then returns with nothing written, so the next call checks the stop
      // flag again.
      std::this_thread::sleep_until(std::min(due, Clock::now() + std::chrono::milliseconds(20)));
      if (Clock::now() < due) return true;
    }
    int64_t chunk = fault.bps > 0 ? std::max<int64_t>(1024, fault.bps / 50) : 64 * 1024;
    // Trims the last piece: a 5000 byte file with at=100 ends at exactly 5100.
    if (fault.at >= 0) chunk = std::min(chunk, size + fault.at - sent);
    std::string buffer(static_cast<size_t>(chunk), 'z');
    if (sent < size) {
      // A piece holds file bytes or filler, not both: 70000 bytes go as 65536 and 4464 before
      // filler begins.
      chunk = std::min(chunk, size - sent);
      buffer.resize(static_cast<size_t>(chunk));
      in->seekg(sent);
      if (!in->read(buffer.data(), chunk)) return false;
    }
    return sink.write(buffer.data(), buffer.size());
  });
}

}  // namespace

void AddFileRoutes(httplib::Server& server, const fs::path& root, FaultRules& rules, RequestLog& log,
                   const std::atomic<bool>& stopping) {
  auto serve = [root, &rules, &log, &stopping](const httplib::Request& req, httplib::Response& res) {
    const std::string rangeHeader = req.get_header_value("Range");
    log.Add(req.method + " " + req.path + (rangeHeader.empty() ? "" : " " + rangeHeader));
    // The range is answered here; cpp-httplib must not cut the answer a second time.
    const_cast<httplib::Request&>(req).ranges.clear();
    const auto file = LocateFile(root, req.path);
    if (!file) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    const auto size = static_cast<int64_t>(fs::file_size(*file));
    auto range = ParseRange(rangeHeader, size);
    if (!range) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      res.set_content("range not satisfiable", "text/plain");
      return;
    }
    const bool head = req.method == "HEAD";
    // Taken after the 404 and 416 answers, so those use up no rule. The range's length is passed,
    // so a random position falls within the bytes being sent.
    const Fault fault = rules.Take(req.method, req.path, head ? 0 : range->length);
    // A server that knows no ranges answers with the whole file.
    if (fault.kind == FaultKind::Whole) range = ByteRange{0, size, false};
    // Refuse, Status and Flood finish the answer here; the remaining kinds shape the body further
    // down.
    switch (fault.kind) {
      case FaultKind::Refuse:
        DropConnection(req);
        res.status = 500;
        return;
      case FaultKind::Status:
        res.status = fault.code;
        res.set_content("fault", "text/plain");
        return;
      case FaultKind::Stall:
        // HEAD has no body to stall in, so the whole answer is delayed; for GET the sender stalls
        // at its byte.
        if (head) Wait(fault.ms, stopping);
        break;
      case FaultKind::Flood: SetFillerBody(res, fault.bytes, 0, stopping); return;
      default: break;
    }
    res.set_header("Accept-Ranges", "bytes");
    // The end in the header is inclusive: from 800 with length 200 of 1000 reads "bytes
    // 800-999/1000".
    if (range->partial) {
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(range->from) + "-" +
                                          std::to_string(range->from + range->length - 1) + "/" + std::to_string(size));
    }
    if (fault.kind == FaultKind::Oversize) {
      SendOversize(res, *file, fault, stopping);
      return;
    }
    // Only an empty file gets here, and with no bytes to send there is nothing for a sender to
    // spoil.
    if (range->length == 0) {
      res.set_content("", "application/octet-stream");
      return;
    }
    auto sender = std::make_shared<BodySender>();
    sender->in.open(*file, std::ios::binary);
    sender->from = range->from;
    sender->fault = fault;
    sender->stopping = &stopping;
    // For HEAD the library announces this length but does not run the callback.
    res.set_content_provider(
        static_cast<size_t>(range->length), "application/octet-stream",
        [sender](size_t offset, size_t length, httplib::DataSink& sink) { return sender->Send(offset, length, sink); });
  };
  // The library also sends HEAD requests to GET routes, so this one registration serves both.
  server.Get(R"(/.*)", serve);
}

void AddProtocolFaults(httplib::Server& server, FaultRules& rules, RequestLog& log, const std::atomic<bool>& stopping,
                       std::vector<std::string> getPaths) {
  // Handled ends the request here; Unhandled lets it go on to its normal route. The server keeps a
  // single such handler, so setting another would replace this one.
  server.set_pre_routing_handler(
      [&rules, &log, &stopping, getPaths = std::move(getPaths)](const httplib::Request& req, httplib::Response& res) {
        // The other GETs are files, whose route applies the rules itself.
        const bool protocolGet =
            req.method == "GET" && std::find(getPaths.begin(), getPaths.end(), req.path) != getPaths.end();
        if (req.method != "POST" && !protocolGet) return httplib::Server::HandlerResponse::Unhandled;
        log.Add(req.method + " " + req.path);
        // The real body isn't known yet, so the length is 0 and a random rule can only refuse or
        // answer with a status.
        const Fault fault = rules.Take(req.method, req.path, 0);
        switch (fault.kind) {
          case FaultKind::Refuse:
            DropConnection(req);
            res.status = 500;
            return httplib::Server::HandlerResponse::Handled;
          case FaultKind::Status:
            res.status = fault.code;
            res.set_content("fault", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
          // The delay comes before the real handler, which then answers as usual; the rule's byte
          // position plays no part.
          case FaultKind::Stall: Wait(fault.ms, stopping); return httplib::Server::HandlerResponse::Unhandled;
          case FaultKind::Dribble:
            // bytes is 0 when the rule gave none.
            SetFillerBody(res, fault.bytes > 0 ? fault.bytes : 1000, fault.ms, stopping);
            return httplib::Server::HandlerResponse::Handled;
          case FaultKind::Flood:
            SetFillerBody(res, fault.bytes, 0, stopping);
            return httplib::Server::HandlerResponse::Handled;
          // Cut, Rate, Oversize and Whole change nothing on these paths, yet the matching rule has
          // already used up one of its times.
          default: return httplib::Server::HandlerResponse::Unhandled;
        }
      });
}

}  // namespace refservice
