/*
 * Lets a file lock decide which process is the first copy, while a Unix socket merely carries
 * later copies' requests to present the window. The first copy takes the lock before it touches
 * the socket file, then has the GLib main context watch the listener and call back for each
 * connection. A copy that finds the lock taken connects, sends its request and reports that
 * another one runs. Failing to set up the socket still leaves the lock held.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/folders.h"
#include "platform/tick_count.h"
#include "platform/unix_address.h"

namespace korvela {
namespace {

// Sent and compared without the terminating zero, so 7 bytes on both sides.
constexpr char kPresentRequest[] = "present";

// Asks the first copy to present its window; it may still be setting up its
// socket, so connecting is retried for a second.
void AskFirstCopy(const std::filesystem::path& socketPath) {
  sockaddr_un addr;
  if (!FillUnixAddress(socketPath, addr)) return;
  const uint32_t start = TickCount();
  while (TicksSince(start) < 1000) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      (void)!::write(fd, kPresentRequest, sizeof kPresentRequest - 1);
      ::close(fd);
      return;
    }
    ::close(fd);
    // A pause of 20 ms between tries allows at most about 50 of them in the second.
    g_usleep(20000);
  }
}

}  // namespace

TSingleInstance::TSingleInstance(const std::filesystem::path& programFile) {
  const std::filesystem::path folder = RuntimeFolder();
  // Both paths then stay empty, which CheckRunOnce takes as the sign to skip the check.
  if (folder.empty()) return;
  gchar* hash = g_compute_checksum_for_string(G_CHECKSUM_SHA256, programFile.c_str(), -1);
  const std::string name = "instance-" + std::string(hash).substr(0, 24);
  g_free(hash);
  lockPath_ = folder / (name + ".lock");
  socketPath_ = folder / (name + ".sock");
}

TSingleInstance::~TSingleInstance() {
  // The watch goes before the descriptor it polls, and the lock goes last, so that no later copy
  // can become the first and bind its socket while this one is still unlinking the name.
  if (watch_ != 0) g_source_remove(watch_);
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(socketPath_.c_str());
  }
  if (lockFd_ >= 0) ::close(lockFd_);
}

bool TSingleInstance::CheckRunOnce(std::function<void()> onPresent) {
  if (lockPath_.empty()) return false;
  lockFd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ < 0) return false;
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd_);
    lockFd_ = -1;
    AskFirstCopy(socketPath_);
    return true;
  }
  // This copy is the first: the lock lives as long as the process.
  onPresent_ = std::move(onPresent);
  sockaddr_un addr;
  // With the lock held, a socket file at this path is a leftover from an earlier copy, and bind
  // would fail with EADDRINUSE while it exists.
  if (!FillUnixAddress(socketPath_, addr)) return false;
  ::unlink(socketPath_.c_str());
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) return false;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 4) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  watch_ = g_unix_fd_add(listenFd_, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&TSingleInstance::OnConnection), this);
  return false;
}

int TSingleInstance::OnConnection(int fd, unsigned, void* data) {
  auto* self = static_cast<TSingleInstance*>(data);
  const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return G_SOURCE_CONTINUE;
  char buf[16] = {};
  // A later copy writes its request and closes; a short wait covers a slow writer.
  pollfd p{client, POLLIN, 0};
  ssize_t n = 0;
  // Reading at most 15 bytes into the zeroed buffer keeps a final zero for the string comparison.
  if (::poll(&p, 1, 500) > 0) n = ::read(client, buf, sizeof buf - 1);
  ::close(client);
  if (n > 0 && std::strncmp(buf, kPresentRequest, sizeof kPresentRequest - 1) == 0 && self->onPresent_)
    self->onPresent_();
  return G_SOURCE_CONTINUE;
}

}  // namespace korvela
