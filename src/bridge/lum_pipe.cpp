/*
 * Carries the result of a waiting page call back over a socket pair made for that call.
 * PrepareResult must come first: it files the reading end under the pipe name and hands out the
 * writing end. The program side encodes the result, takes the end out of the reply, writes and
 * closes it, and that close tells the reader that the result is complete. The page side takes its
 * end from the map, which a mutex guards, collects the bytes and decodes them.
 */
#include "bridge/lum_pipe.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge/page_reply.h"
#include "bridge/pipe_payload.h"

namespace korvela {
namespace {

constexpr int kStartWaitMs = 2000;  // the call to be handled and the first bytes
constexpr int kRestWaitMs = 1000;   // each further piece of a long result

std::mutex readersMutex;
std::map<std::string, std::vector<int>> readers;  // page side, by pipe name

// Data and left are references, so after a partial send the caller knows where to go on. On false,
// errno still holds the reason. MSG_NOSIGNAL makes a closed peer an error instead of a signal that
// would end the program.
bool SendSome(int fd, const char*& data, size_t& left, int flags) {
  while (left > 0) {
    const ssize_t n = ::send(fd, data, left, flags | MSG_NOSIGNAL);
    if (n > 0) {
      data += n;
      left -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

void WritePayload(TPageReply& reply, std::string payload) {
  const int fd = reply.TakeEnd();
  if (fd < 0) return;  // the call did not wait, or its result was already written
  const char* data = payload.data();
  size_t left = payload.size();
  if (SendSome(fd, data, left, MSG_DONTWAIT) || (errno != EAGAIN && errno != EWOULDBLOCK)) {
    ::close(fd);
    return;
  }
  // The socket buffer is full: the page reads while a writer thread finishes.
  const size_t offset = payload.size() - left;
  // The thread owns the text and gets an offset, because a pointer into the string might not
  // survive the move. With 300000 bytes and 100000 left, it resumes at 200000.
  std::thread([fd, offset, payload = std::move(payload)]() {
    const char* rest = payload.data() + offset;
    size_t restLeft = payload.size() - offset;
    SendSome(fd, rest, restLeft, 0);
    ::close(fd);
  }).detach();
}

// Removes the end from the map under the lock, so it has one owner, and the caller must close it.
int TakeReader(const std::string& name) {
  std::lock_guard lock(readersMutex);
  auto it = readers.find(name);
  if (it == readers.end() || it->second.empty()) return -1;
  const int fd = it->second.back();
  it->second.pop_back();
  if (it->second.empty()) readers.erase(it);
  return fd;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Reads until the writer closes its end, within the limits.
std::string ReadResult(const std::string& name) {
  const int fd = TakeReader(name);
  if (fd < 0) return {};
  std::string bytes;
  int64_t deadline = NowMs() + kStartWaitMs;
  char buf[16384];
  for (;;) {
    // The wait is worked out again on each round, so interrupted calls do not lengthen it.
    const int64_t wait = deadline - NowMs();
    if (wait <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(wait));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end closed: the whole result is in
    bytes.append(buf, static_cast<size_t>(n));
    // Each piece renews the limit: bytes arriving after 1900 ms allow waiting until 2900 ms.
    deadline = NowMs() + kRestWaitMs;
  }
  ::close(fd);
  return bytes;
}

}  // namespace

void TLumPipe::SetResultAsString(TPageReply& reply, const std::string& StrResult) {
  if (reply.Waiting()) WritePayload(reply, EncodeStringPayload(StrResult));
}

void TLumPipe::SetResultAsInteger(TPageReply& reply, int32_t IntResult) {
  if (reply.Waiting()) WritePayload(reply, EncodeIntegerPayload(IntResult));
}

int TLumPipe::PrepareResult(const std::string& PiPeName) {
  int pair[2];
  // SOCK_CLOEXEC keeps both ends out of started programs; a copy of the writing end there would
  // hide the close from the reader.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  std::lock_guard lock(readersMutex);
  readers[PiPeName].push_back(pair[0]);
  return pair[1];
}

std::string TLumPipe::GetResultAsString(const std::string& PiPeName) {
  return DecodeStringPayload(ReadResult(PiPeName));
}

int32_t TLumPipe::GetResultAsInteger(const std::string& PiPeName) { return DecodeIntegerPayload(ReadResult(PiPeName)); }

}  // namespace korvela
