/*
 * Closes the held descriptor before a move assignment takes over another, and resets it so that no
 * second close follows.
 */
#include "bridge/page_reply.h"

#include <unistd.h>

namespace korvela {

TPageReply& TPageReply::operator=(TPageReply&& other) noexcept {
  if (this != &other) {
    Abandon();
    pipeName_ = std::move(other.pipeName_);
    fd_ = other.TakeEnd();
  }
  return *this;
}

void TPageReply::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace korvela
