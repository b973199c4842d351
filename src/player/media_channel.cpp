#include "player/media_channel.h"

#include <errno.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/debug_log.h"
#include "platform/seqpacket.h"
#include "platform/tick_count.h"

namespace korvela {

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
  // A stuck host is noticed even when no further command goes to it.
  receiptCheck_.SetInterval(kAckTimeoutMs / 4);
  receiptCheck_.OnTimer = [this] {
    if (unreceipted_.empty()) {
      receiptCheck_.SetEnabled(false);
    } else if (TicksSince(unreceipted_.front()) >= kAckTimeoutMs) {
      Lose(true);
    }
  };
}

TMediaChannel::~TMediaChannel() {
  OnHostLost = nullptr;
  OnHostUnresponsive = nullptr;
  if (watch_ != 0) g_source_remove(watch_);
  Disconnect();
  if (answerMine_ >= 0) ::close(answerMine_);
  if (answerPeer_ >= 0) ::close(answerPeer_);
}

int TMediaChannel::OnReadable(int fd, unsigned, void* self) {
  auto* channel = static_cast<TMediaChannel*>(self);
  try {
    // Every answer there is, in one turn of the loop: the host answers a run of
    // commands at once, and what waits on the loop sees all of it or none. Never
    // block the main thread on a receive the watch was woken for in vain.
    std::vector<char> buffer(kMaxDatagram);
    while (WaitReadable(fd, 0)) {
      const long n = ReceiveRecord(fd, buffer.data(), buffer.size());
      if (n <= 0) break;
      if (auto record = ParseMediaRecord(buffer.data(), static_cast<size_t>(n)); record && channel->onAnswer_) {
        channel->onAnswer_(*record);
      }
    }
  } catch (const std::exception& e) {
    DebugLog(std::string("Error.MediaChannel: ") + e.what());
  }
  return G_SOURCE_CONTINUE;
}

int TMediaChannel::OnLinkEvent(int, unsigned condition, void* self) {
  auto* channel = static_cast<TMediaChannel*>(self);
  try {
    if (condition & G_IO_IN) channel->ReadReceipts();
    if (channel->connection_ >= 0 && (condition & (G_IO_HUP | G_IO_ERR)) != 0) {
      // ReadReceipts saw the end already when it found the socket closed.
      channel->Lose(false);
    }
  } catch (const std::exception& e) {
    DebugLog(std::string("Error.MediaChannel: ") + e.what());
  }
  // Lose removed this watch itself when the link ended.
  return channel->linkWatch_ != 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void TMediaChannel::ReadReceipts() {
  while (connection_ >= 0 && WaitReadable(connection_, 0)) {
    int32_t result = 0;
    const long n = ReceiveRecord(connection_, &result, sizeof result);
    if (n <= 0) {
      Lose(false);
      return;
    }
    if (!unreceipted_.empty()) unreceipted_.pop_front();
  }
  if (unreceipted_.empty()) receiptCheck_.SetEnabled(false);
}

void TMediaChannel::Disconnect() {
  receiptCheck_.SetEnabled(false);
  unreceipted_.clear();
  if (linkWatch_ != 0) g_source_remove(linkWatch_);
  linkWatch_ = 0;
  if (connection_ >= 0) ::close(connection_);
  connection_ = -1;
}

void TMediaChannel::Lose(bool unresponsive) {
  if (connection_ < 0) return;
  Disconnect();
  DebugLog(unresponsive ? "Error.MediaChannel: the media host stopped answering"
                        : "Error.MediaChannel: the media host went away");
  if (unresponsive && OnHostUnresponsive) OnHostUnresponsive();
  if (OnHostLost) OnHostLost();
}

bool TMediaChannel::Connect() {
  connection_ = ConnectSeqpacket(endpoint_);
  if (connection_ < 0) {
    // Said once until a host is found again, not at every command.
    if (!missingSaid_) DebugLog("Error.MediaChannel: no media host at " + endpoint_.string());
    missingSaid_ = true;
    return false;
  }
  missingSaid_ = false;
  linkWatch_ = g_unix_fd_add(connection_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                             reinterpret_cast<GUnixFDSourceFunc>(&TMediaChannel::OnLinkEvent), this);
  return true;
}

int32_t TMediaChannel::Send(std::string_view name, std::string_view value) {
  const auto datagram = EncodeMediaRecord(name, value);
  if (!datagram || answerPeer_ < 0) return 0;
  // Receipts that came meanwhile first, so a host that is merely busy is not taken as stuck.
  ReadReceipts();
  if (!unreceipted_.empty() && TicksSince(unreceipted_.front()) >= kAckTimeoutMs) Lose(true);
  if (connection_ < 0) {
    if (!Connect()) return 0;
    if (OnHostFound) OnHostFound();
    // The host may have gone again inside OnHostFound.
    if (connection_ < 0) return 0;
  }
  if (!SendRecord(connection_, datagram->data(), datagram->size(), answerPeer_, true)) {
    // A full socket is a host that stopped reading; any other failure a host that went.
    Lose(errno == EAGAIN || errno == EWOULDBLOCK);
    return 0;
  }
  unreceipted_.push_back(TickCount());
  // A host that keeps up receipts at once: wait a little for it, so what it
  // answered while taking the record is handled before the send returns. A host
  // already behind is not waited for again until it has caught up.
  if (unreceipted_.size() == 1 && WaitReadable(connection_, kReceiptWaitMs)) ReadReceipts();
  DrainAnswers();
  if (connection_ < 0) return 0;
  if (!unreceipted_.empty()) receiptCheck_.SetEnabled(true);
  return 1;
}

void TMediaChannel::DrainAnswers() {
  if (answerMine_ >= 0) OnReadable(answerMine_, G_IO_IN, this);
}

}  // namespace korvela
