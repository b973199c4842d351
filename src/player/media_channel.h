#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "player/media_record.h"

namespace korvela {

// The player's side of the media host link. Commands go synchronously over one
// connection to the host's endpoint; each carries the player's answer socket
// (as the answer window travels with every window message), and the host's
// answers arrive there and are handed to `onAnswer` on the main thread.
class TMediaChannel {
 public:
  using TAnswerHandler = std::function<void(const TMediaRecord&)>;

  // A command waits for a host only while one is on its way: started (HostStarted)
  // less than kHostStartMs ago and not reached since. It then looks again every
  // kLookEveryMs, for at most kLookForMs. Otherwise it looks once and fails at once,
  // so a host that is missing, or ended and not yet started again, never holds the
  // main thread.
  static constexpr uint32_t kLookForMs = 3000;
  static constexpr uint32_t kLookEveryMs = 100;
  static constexpr uint32_t kHostStartMs = 5000;
  static constexpr int kAckTimeoutMs = 5000;  // a host that takes no record in this time is gone

  explicit TMediaChannel(TAnswerHandler onAnswer, std::filesystem::path endpoint = MediaHostEndpoint());
  ~TMediaChannel();
  TMediaChannel(const TMediaChannel&) = delete;
  TMediaChannel& operator=(const TMediaChannel&) = delete;

  // Sends one record and returns the host's result: 0 when no host was found
  // (see above), the record could not be delivered or was refused.
  int32_t Send(std::string_view name, std::string_view value);

  // Said by whoever starts a host process, when it has started one: commands of
  // every channel wait for it for a while (see above).
  static void HostStarted();

  // Called when a command has just found the host (first, or again after the host
  // went away), before that command goes to it. It may send commands itself.
  std::function<void()> OnHostFound;

 private:
  bool Connect();
  int32_t Deliver(const std::vector<char>& datagram);
  void Disconnect();
  void DrainAnswers();
  static int OnReadable(int fd, unsigned condition, void* self);

  TAnswerHandler onAnswer_;
  std::filesystem::path endpoint_;
  int connection_ = -1;
  int answerMine_ = -1;
  int answerPeer_ = -1;
  unsigned watch_ = 0;
  bool missingSaid_ = false;
};

}  // namespace korvela
