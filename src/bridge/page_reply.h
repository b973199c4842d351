#pragma once

#include <string>

namespace korvela {

// The answer channel of one page call: owns the program's end of the socket the
// call brought with it (none for a call that does not wait). Results are written
// into it with TLumPipe, so each call gets its own answer whatever other calls of
// the same name are under way. Dropped unanswered, it closes its end, which the
// page reads as "" or 0 at once.
class TPageReply {
 public:
  TPageReply() = default;
  // Takes ownership of `fd` (-1: the call does not wait).
  TPageReply(std::string pipeName, int fd) : pipeName_(std::move(pipeName)), fd_(fd) {}
  ~TPageReply() { Abandon(); }
  TPageReply(TPageReply&& other) noexcept : pipeName_(std::move(other.pipeName_)), fd_(other.TakeEnd()) {}
  TPageReply& operator=(TPageReply&& other) noexcept;
  TPageReply(const TPageReply&) = delete;
  TPageReply& operator=(const TPageReply&) = delete;

  // The call's message name.
  const std::string& PipeName() const { return pipeName_; }
  // The page waits and has not been answered yet.
  bool Waiting() const { return fd_ >= 0; }
  // Ends the page's wait now with the empty result ("" or 0).
  void Abandon();
  // Hands the end to the caller, which then owns it; -1 when there is none.
  int TakeEnd() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  std::string pipeName_;
  int fd_ = -1;
};

}  // namespace korvela
