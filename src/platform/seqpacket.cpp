/*
 * Wraps Unix-domain record sockets: setting up a listener, connecting, accepting, and moving
 * single records that may carry a descriptor. Listening first tries to connect to the same path,
 * and only when that fails does it unlink the name and bind. Sending and receiving build matching
 * control messages, so a descriptor attached on one side arrives as a new one on the other. Calls
 * interrupted by a signal are repeated in the send, receive and wait functions.
 */
#include "platform/seqpacket.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/unix_address.h"

namespace korvela {
namespace {

int NewSocket() { return ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0); }

// close may overwrite errno, and the caller still needs the value left by the failed connect, bind
// or listen.
void CloseKeepingErrno(int fd) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

}  // namespace

int ConnectSeqpacket(const std::filesystem::path& path) {
  sockaddr_un addr;
  if (!FillUnixAddress(path, addr)) return -1;
  const int fd = NewSocket();
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    CloseKeepingErrno(fd);
    return -1;
  }
  return fd;
}

int ListenSeqpacket(const std::filesystem::path& path) {
  sockaddr_un addr;
  if (!FillUnixAddress(path, addr)) return -1;
  // A live listener keeps its name; a dead one's file is only in the way.
  const int probe = ConnectSeqpacket(path);
  if (probe >= 0) {
    ::close(probe);
    errno = EADDRINUSE;
    return -1;
  }
  ::unlink(addr.sun_path);
  const int fd = NewSocket();
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    CloseKeepingErrno(fd);
    return -1;
  }
  return fd;
}

int AcceptSameUser(int listenFd) {
  const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return -1;
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel supplies the peer's effective user id, so it is compared with our own effective id;
  // a failed lookup is refused in the same way.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

bool SeqpacketPair(int fds[2]) { return ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) == 0; }

bool SendRecord(int fd, const void* data, size_t size, int passFd, bool dontWait) {
  iovec iov{const_cast<void*>(data), size};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  // CMSG_SPACE covers the header and padding around the int, and the alignment lets the bytes be
  // used as a cmsghdr.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  if (passFd >= 0) {
    std::memset(control, 0, sizeof control);
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &passFd, sizeof(int));
  }
  const int flags = MSG_NOSIGNAL | (dontWait ? MSG_DONTWAIT : 0);
  ssize_t n;
  do {
    n = ::sendmsg(fd, &msg, flags);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(size);
}

long ReceiveRecord(int fd, void* buffer, size_t capacity, int* receivedFd) {
  if (receivedFd != nullptr) *receivedFd = -1;
  iovec iov{buffer, capacity};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  // Room for more than the one descriptor handed out, so that extra ones are seen by the loop
  // below and closed there.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  // Take every descriptor that came along, keeping at most the first.
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // cmsg_len includes the header: with a 16-byte header and two 4-byte descriptors it is 24, and
    // (24 - 16) / 4 gives 2.
    const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int passed;
      std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
      if (receivedFd != nullptr && *receivedFd < 0) {
        *receivedFd = passed;
      } else {
        ::close(passed);
      }
    }
  }
  // The caller gets -1 for a cut record and would not look for a descriptor, so one already stored
  // is closed here.
  if (msg.msg_flags & MSG_TRUNC) {
    if (receivedFd != nullptr && *receivedFd >= 0) {
      ::close(*receivedFd);
      *receivedFd = -1;
    }
    errno = EMSGSIZE;
    return -1;
  }
  return static_cast<long>(n);
}

bool WaitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  // A hang-up or socket error also makes poll return a positive count; a timeout gives 0 and a
  // failure -1, both reported as false.
  return r > 0;
}

}  // namespace korvela
