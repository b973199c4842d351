#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace korvela {

// Unix-domain SOCK_SEQPACKET glue: record-at-a-time sockets that keep message
// boundaries, so one send is one record on the other side. All descriptors are
// close-on-exec. Functions return -1 (or false) with errno set on failure.

// Binds and listens at `path`. A socket file left behind by a process that has
// ended is replaced; one that still accepts connections is not (EADDRINUSE).
int ListenSeqpacket(const std::filesystem::path& path);

// Connects to `path` without waiting for a listener.
int ConnectSeqpacket(const std::filesystem::path& path);

// Accepts one connection, refusing (closing) peers that run as another user.
int AcceptSameUser(int listenFd);

// A connected pair, both ends blocking.
bool SeqpacketPair(int fds[2]);

// Sends one record; `passFd` (>= 0) goes along as an SCM_RIGHTS descriptor.
// Never raises SIGPIPE. With `dontWait` a full peer fails with EAGAIN.
bool SendRecord(int fd, const void* data, size_t size, int passFd = -1, bool dontWait = false);

// Receives one record into `buffer`. Returns its size (0 when the peer has closed,
// -1 on error); a record longer than `capacity` is cut and reported as -1 with
// EMSGSIZE. A descriptor that came along is stored in `*receivedFd` (else -1);
// descriptors are closed when `receivedFd` is null.
long ReceiveRecord(int fd, void* buffer, size_t capacity, int* receivedFd = nullptr);

// Waits up to `timeoutMs` for `fd` to become readable (true) — also on hang-up.
bool WaitReadable(int fd, int timeoutMs);

}  // namespace korvela
