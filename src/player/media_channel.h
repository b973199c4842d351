#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/main_timer.h"
#include "player/media_record.h"

namespace korvela {

// The player's side of the media host link. Commands go over one connection to
// the host's endpoint; each carries the player's answer socket (as the answer
// window travels with every window message), and the host's answers arrive there
// and are handed to `onAnswer` on the main thread.
//
// Nothing here waits long for the host on the main thread: a command is handed to
// the host's socket without blocking and waits at most kReceiptWaitMs for the
// host's receipt; later receipts come back through the main loop. A host that
// leaves a command without a receipt for kAckTimeoutMs (or whose socket is full)
// is taken as stuck: the link is dropped and OnHostUnresponsive asks its owner to
// replace it.
class TMediaChannel {
 public:
  using TAnswerHandler = std::function<void(const TMediaRecord&)>;

  static constexpr uint32_t kAckTimeoutMs = 3000;
  // The longest a command waits on the main thread for the host's receipt.
  static constexpr int kReceiptWaitMs = 15;

  explicit TMediaChannel(TAnswerHandler onAnswer, std::filesystem::path endpoint = MediaHostEndpoint());
  ~TMediaChannel();
  TMediaChannel(const TMediaChannel&) = delete;
  TMediaChannel& operator=(const TMediaChannel&) = delete;

  // Hands one record to the host: 1 when the host's socket took it, 0 when no host
  // listens, the host is stuck or the record cannot be encoded.
  int32_t Send(std::string_view name, std::string_view value);
  bool Connected() const { return connection_ >= 0; }

  // A command has just found the host (first, or again after the host went away),
  // before that command goes to it. It may send commands itself.
  std::function<void()> OnHostFound;
  // The link to a host that had taken commands ended: the host ended, was killed,
  // or was found stuck. What it had open is gone with it.
  std::function<void()> OnHostLost;
  // The host took no command for kAckTimeoutMs: whoever runs it should end it
  // (the link is dropped already; OnHostLost follows this call).
  std::function<void()> OnHostUnresponsive;

 private:
  bool Connect();
  void Disconnect();
  void Lose(bool unresponsive);
  void ReadReceipts();
  void DrainAnswers();
  static int OnReadable(int fd, unsigned condition, void* self);
  static int OnLinkEvent(int fd, unsigned condition, void* self);

  TAnswerHandler onAnswer_;
  std::filesystem::path endpoint_;
  int connection_ = -1;
  int answerMine_ = -1;
  int answerPeer_ = -1;
  unsigned watch_ = 0;
  unsigned linkWatch_ = 0;
  // When each command handed over and not yet receipted went, oldest first.
  std::deque<uint32_t> unreceipted_;
  TMainTimer receiptCheck_;
  bool missingSaid_ = false;
};

}  // namespace korvela
