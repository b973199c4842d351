/*
 * Plays the media host's side of the record protocol on one background thread, so tests can see
 * what a client sent and choose the replies. The thread polls a stop pipe, the listening socket
 * and the accepted connections; each record read is parsed, shown to the script, stored, then
 * acknowledged. The test's thread shares the stored records and the answer socket with it under
 * one mutex.
 */
#include "player/fake_media_host.h"

#include <poll.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/seqpacket.h"

namespace korvela::test {

FakeMediaHost::FakeMediaHost(TScript script) : script_(std::move(script)) {
  listen_ = ListenSeqpacket(MediaHostEndpoint());
  if (listen_ < 0 || ::pipe(stop_) != 0) throw std::runtime_error("fake media host cannot listen");
  thread_ = std::thread([this] { Loop(); });
}

FakeMediaHost::~FakeMediaHost() {
  // The byte wakes the poll, which has no timeout; the join must come before the closes because
  // the loop still uses these descriptors.
  [[maybe_unused]] ssize_t n = ::write(stop_[1], "x", 1);
  thread_.join();
  ::close(listen_);
  ::close(stop_[0]);
  ::close(stop_[1]);
  if (answer_ >= 0) ::close(answer_);
  ::unlink(MediaHostEndpoint().c_str());
}

std::vector<TMediaRecord> FakeMediaHost::Received() {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<std::string> FakeMediaHost::ReceivedNames() {
  std::vector<std::string> names;
  for (const auto& r : Received()) names.push_back(r.Name);
  return names;
}

void FakeMediaHost::ClearReceived() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

void FakeMediaHost::Push(const std::string& name, const std::string& value) {
  std::lock_guard lock(mutex_);
  const auto datagram = EncodeMediaRecord(name, value);
  if (answer_ >= 0 && datagram) SendRecord(answer_, datagram->data(), datagram->size());
}

void FakeMediaHost::Loop() {
  std::vector<int> connections;
  std::vector<char> buffer(kMaxDatagram);
  for (;;) {
    std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
    if (!hung_) {
      for (int c : connections) fds.push_back({c, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), -1) <= 0) continue;
    if (fds[0].revents != 0) break;
    // Tested again because Hang may be called while poll blocks; the record that woke it then
    // stays unread.
    if (hung_) continue;
    if (fds[1].revents != 0) {
      const int c = AcceptSameUser(listen_);
      if (c >= 0) connections.push_back(c);
    }
    // Backwards, so an erase shifts only entries already visited or just accepted: with two
    // connections, i = 3 is connections[1], then i = 2 is connections[0].
    for (size_t i = fds.size(); i-- > 2;) {
      if (fds[i].revents == 0) continue;
      const int fd = fds[i].fd;
      int passed = -1;
      const long n = ReceiveRecord(fd, buffer.data(), buffer.size(), &passed);
      if (n <= 0) {
        ::close(fd);
        connections.erase(connections.begin() + static_cast<long>(i - 2));
        continue;
      }
      std::vector<TMediaRecord> answers;
      int32_t result = 0;
      if (auto record = ParseMediaRecord(buffer.data(), static_cast<size_t>(n))) {
        result = 1;
        // Runs without the mutex, so a script may call Received, which does not yet hold this
        // record.
        if (script_) answers = script_(*record);
        std::lock_guard lock(mutex_);
        received_.push_back(*record);
      }
      {
        std::lock_guard lock(mutex_);
        // The host owns the passed descriptor and keeps only the newest.
        if (passed >= 0) {
          if (answer_ >= 0) ::close(answer_);
          answer_ = passed;
        }
        for (const auto& a : answers) {
          const auto datagram = EncodeMediaRecord(a.Name, a.Value);
          if (answer_ >= 0 && datagram) SendRecord(answer_, datagram->data(), datagram->size());
        }
      }
      // Follows the answers; 0 means the record did not parse.
      SendRecord(fd, &result, sizeof result);
    }
  }
  for (int c : connections) ::close(c);
}

}  // namespace korvela::test
