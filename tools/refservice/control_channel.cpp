/*
 * Raw bytes from the descriptor are cut into lines and each command is handled to its end before
 * the next is looked at, so replies come out in command order. The handler changes the fault rules
 * or drains the request log, both owned by the caller.
 */
#include "control_channel.h"

#include <unistd.h>

#include <string>

namespace refservice {
namespace {

void Answer(FILE* out, const std::string& text) {
  std::fputs((text + "\n").c_str(), out);
  // A stream on a pipe is fully buffered, so without the flush the other side would wait for its
  // reply.
  std::fflush(out);
}

void Handle(const std::string& line, FILE* out, FaultRules& rules, RequestLog& log) {
  const auto blank = line.find(' ');
  const std::string command = line.substr(0, blank);
  const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
  if (command == "FAULT") {
    std::string error;
    uint32_t seed = 0;
    // The parser leaves the seed at 0 when the word is absent; passing that on would restart the
    // generator.
    const bool hasSeed = rest.find("seed=") != std::string::npos;
    const auto rule = ParseFaultRule(rest, error, &seed);
    if (!rule) return Answer(out, "ERR " + error);
    rules.Add(*rule, hasSeed ? std::optional<uint32_t>(seed) : std::nullopt);
    return Answer(out, "OK");
  }
  if (command == "CLEAR") {
    rules.Clear();
    return Answer(out, "OK");
  }
  if (command == "REQUESTS") {
    for (const auto& request : log.Take()) Answer(out, request);
    return Answer(out, "END");
  }
  Answer(out, "ERR unknown command: " + command);
}

}  // namespace

void RunControlChannel(int inFd, FILE* out, FaultRules& rules, RequestLog& log) {
  std::string pending;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(inFd, buf, sizeof buf)) > 0) {
    pending.append(buf, static_cast<size_t>(n));
    // One read may bring several commands or part of one: "CLEAR\nREQ" runs CLEAR and keeps "REQ"
    // for the next read.
    for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) Handle(line, out, rules, log);
    }
  }
}

}  // namespace refservice
