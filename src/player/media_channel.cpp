#include "player/media_channel.h"

#include <errno.h>
#include <glib-unix.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/debug_log.h"
#include "platform/main_thread.h"
#include "platform/seqpacket.h"
#include "platform/tick_count.h"

namespace korvela {
namespace {
constexpr int32_t kNotDelivered = -2;

// The last start of a host process, and whether a command has reached a host since.
// Written and read on the main thread; atomic all the same, as nothing else guards it.
std::atomic<uint32_t> hostStartedAt{0};
std::atomic<bool> hostOnItsWay{false};

bool HostOnItsWay() { return hostOnItsWay && TicksSince(hostStartedAt) < TMediaChannel::kHostStartMs; }
}  // namespace

void TMediaChannel::HostStarted() {
  hostStartedAt = TickCount();
  hostOnItsWay = true;
}

TMediaChannel::TMediaChannel(TAnswerHandler onAnswer, std::filesystem::path endpoint)
    : onAnswer_(std::move(onAnswer)), endpoint_(std::move(endpoint)) {
  int fds[2];
  if (!SeqpacketPair(fds)) {
    DebugLog(std::string("Error.MediaChannel: no answer socket: ") + std::strerror(errno));
    return;
  }
  answerMine_ = fds[0];
  answerPeer_ = fds[1];
  watch_ = g_unix_fd_add(answerMine_, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&TMediaChannel::OnReadable), this);
}

TMediaChannel::~TMediaChannel() {
  if (watch_ != 0) g_source_remove(watch_);
  Disconnect();
  if (answerMine_ >= 0) ::close(answerMine_);
  if (answerPeer_ >= 0) ::close(answerPeer_);
}

int TMediaChannel::OnReadable(int fd, unsigned condition, void* self) {
  auto* channel = static_cast<TMediaChannel*>(self);
  // A send in the same main-loop pass may have drained the answer this watch was
  // woken for; the receive must not then block the main thread.
  if (!WaitReadable(fd, 0)) return G_SOURCE_CONTINUE;
  std::vector<char> buffer(kMaxDatagram);
  const long n = ReceiveRecord(fd, buffer.data(), buffer.size());
  if (n > 0) {
    if (auto record = ParseMediaRecord(buffer.data(), static_cast<size_t>(n)); record && channel->onAnswer_) {
      channel->onAnswer_(*record);
    }
  }
  return G_SOURCE_CONTINUE;
}

void TMediaChannel::DrainAnswers() {
  while (answerMine_ >= 0 && WaitReadable(answerMine_, 0)) OnReadable(answerMine_, G_IO_IN, this);
}

void TMediaChannel::Disconnect() {
  if (connection_ >= 0) ::close(connection_);
  connection_ = -1;
}

bool TMediaChannel::Connect() {
  // Look for the host; while one is on its way, again every 100 ms for up to 3000 ms.
  // This wait blocks the main thread without letting its loop run.
  const uint32_t start = TickCount();
  for (;;) {
    connection_ = ConnectSeqpacket(endpoint_);
    if (connection_ >= 0) {
      hostOnItsWay = false;
      missingSaid_ = false;
      return true;
    }
    if (!HostOnItsWay() || TicksSince(start) >= kLookForMs) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kLookEveryMs));
  }
  // Said once until a host is found again, not at every command.
  if (!missingSaid_) DebugLog("Error.MediaChannel: no media host at " + endpoint_.string());
  missingSaid_ = true;
  return false;
}

int32_t TMediaChannel::Deliver(const std::vector<char>& datagram) {
  if (!SendRecord(connection_, datagram.data(), datagram.size(), answerPeer_)) return kNotDelivered;
  if (!WaitReadable(connection_, kAckTimeoutMs)) return -1;
  int32_t result = 0;
  const long n = ReceiveRecord(connection_, &result, sizeof result);
  return n == sizeof result ? result : -1;
}

int32_t TMediaChannel::Send(std::string_view name, std::string_view value) {
  const auto datagram = EncodeMediaRecord(name, value);
  if (!datagram || answerPeer_ < 0) return 0;
  // A kept connection may belong to a host that has ended since: then look again once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool fresh = connection_ < 0;
    if (fresh) {
      if (!Connect()) return 0;
      if (OnHostFound) OnHostFound();
    }
    const int32_t result = Deliver(*datagram);
    if (result >= 0) {
      // What the host answered while taking the record is handled before the
      // send returns, as answers sent during a window message are.
      DrainAnswers();
      return result;
    }
    Disconnect();
    // Only a record that never left may go again: a taken one must not run twice.
    if (fresh || result != kNotDelivered) break;
  }
  return 0;
}

}  // namespace korvela
