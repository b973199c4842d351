// clipwell: the media host. Listens on the media endpoint for command records,
// plays files with libmpv and answers to the answer socket that came with the
// latest record. Ends on SIGTERM/SIGINT, or when the program that started it ends.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "host_command.h"
#include "media_engine.h"
#include "platform/debug_log.h"
#include "platform/folders.h"
#include "platform/seqpacket.h"
#include "player/media_record.h"
#include "wav_tap.h"

namespace {

using namespace korvela;
using namespace korvela::clipwell;

bool EnvFlag(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

class THost {
 public:
  int Run(const TEngineOptions& options, const std::string& wavFile);

 private:
  void SendAnswer(const std::string& name, const std::string& value);
  void FlushAnswers();
  void Serve(size_t index);
  void DropConnection(size_t index);

  TMediaEngine engine_{[this](const std::string& n, const std::string& v) { SendAnswer(n, v); }};
  std::vector<int> connections_;
  int answerFd_ = -1;
  // Answers the player's socket had no room for yet, oldest first. The player
  // reads them on its main loop; a burst of answers must not be lost meanwhile.
  std::deque<std::vector<char>> unsent_;
  static constexpr size_t kMostUnsent = 512;
  std::vector<char> buffer_ = std::vector<char>(kMaxDatagram);
};

void THost::SendAnswer(const std::string& name, const std::string& value) {
  if (answerFd_ < 0) return;
  const auto datagram = EncodeMediaRecord(name, value);
  if (!datagram) return;
  // Never block on the player: what finds its socket full waits here, in order,
  // until the player has read; only a player that stopped reading loses answers.
  if (unsent_.size() >= kMostUnsent) {
    DebugLog("clipwell: answer not delivered: " + name);
    return;
  }
  unsent_.push_back(*datagram);
  FlushAnswers();
}

void THost::FlushAnswers() {
  while (!unsent_.empty() && answerFd_ >= 0) {
    const std::vector<char>& next = unsent_.front();
    if (!SendRecord(answerFd_, next.data(), next.size(), -1, true)) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      DebugLog(std::string("clipwell: the player's answer socket failed: ") + std::strerror(errno));
      unsent_.clear();
      return;
    }
    unsent_.pop_front();
  }
}

void THost::DropConnection(size_t index) {
  ::close(connections_[index]);
  connections_.erase(connections_.begin() + static_cast<long>(index));
}

void THost::Serve(size_t index) {
  const int fd = connections_[index];
  int passed = -1;
  const long n = ReceiveRecord(fd, buffer_.data(), buffer_.size(), &passed);
  if (n == 0 || (n < 0 && errno != EMSGSIZE)) {
    DropConnection(index);
    return;
  }
  // Answers go where the latest record says, as with the answer window of a message.
  if (passed >= 0) {
    if (answerFd_ >= 0) ::close(answerFd_);
    answerFd_ = passed;
  }
  int32_t result = 0;
  if (n > 0) {
    if (auto command = DecodeHostCommand(buffer_.data(), static_cast<size_t>(n))) {
      engine_.Execute(*command);
      result = 1;
    }
  }
  if (!SendRecord(fd, &result, sizeof result)) DropConnection(index);
}

int THost::Run(const TEngineOptions& options, const std::string& wavFile) {
  TWavTap tap;
  TEngineOptions engineOptions = options;
  if (!wavFile.empty()) {
    const auto runtime = RuntimeFolder();
    if (runtime.empty()) return 1;
    const auto fifo = runtime / ("clipwell-" + std::to_string(::getpid()) + ".pcm");
    if (!tap.Start(wavFile, fifo)) return 1;
    engineOptions.pcmFifo = fifo.string();
  }
  if (!engine_.Start(engineOptions)) {
    DebugLog("Error.clipwell: the media engine did not start");
    return 1;
  }
  // Listening only now: a player that finds the endpoint finds a host ready to play.
  const auto endpoint = MediaHostEndpoint();
  const int listenFd = endpoint.empty() ? -1 : ListenSeqpacket(endpoint);
  if (listenFd < 0) {
    DebugLog("Error.clipwell: cannot listen at " + endpoint.string() + ": " + std::strerror(errno));
    return 1;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);
  for (;;) {
    std::vector<pollfd> fds{{signalFd, POLLIN, 0}, {listenFd, POLLIN, 0}, {engine_.EventFd(), POLLIN, 0}};
    for (int c : connections_) fds.push_back({c, POLLIN, 0});
    const bool waitingToAnswer = !unsent_.empty() && answerFd_ >= 0;
    if (waitingToAnswer) fds.push_back({answerFd_, POLLOUT, 0});
    if (::poll(fds.data(), fds.size(), engine_.StallCheckDueMs()) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    engine_.CheckStall();
    if (fds[0].revents != 0) break;
    if (waitingToAnswer && fds.back().revents != 0) {
      fds.pop_back();
      FlushAnswers();
    } else if (waitingToAnswer) {
      fds.pop_back();
    }
    if (fds[2].revents != 0) engine_.HandleEvents();
    if (fds[1].revents != 0) {
      const int c = AcceptSameUser(listenFd);
      if (c >= 0) connections_.push_back(c);
    }
    // Serve from the back so dropping a connection keeps the earlier indexes valid.
    for (size_t i = fds.size(); i-- > 3;) {
      if (fds[i].revents != 0) Serve(i - 3);
    }
  }
  ::unlink(endpoint.c_str());
  ::close(listenFd);
  engine_.Shutdown();  // before the WAV output it writes into goes
  for (int c : connections_) ::close(c);
  if (answerFd_ >= 0) ::close(answerFd_);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The host lives only as long as the program that started it.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  ::sigprocmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  TEngineOptions options;
  options.headless = EnvFlag("KORVELA_MEDIA_HEADLESS");
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--wid") == 0) options.windowId = std::strtoull(argv[++i], nullptr, 0);
  }
  const char* wav = std::getenv("KORVELA_MEDIA_WAV");
  THost host;
  return host.Run(options, wav != nullptr ? wav : "");
}
