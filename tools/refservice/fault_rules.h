#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace refservice {

// What the service does to one answer instead of serving it plainly.
enum class FaultKind { None, Refuse, Stall, Cut, Status, Rate, Oversize, Dribble, Flood, Whole };

struct Fault {
  FaultKind kind = FaultKind::None;
  int64_t at = 0;   // Stall, Cut: body bytes sent before the fault
  int64_t ms = 0;   // Stall: how long
  int code = 503;   // Status: the answer's status
  int64_t bps = 0;  // Rate: bytes per second of the body
  // Oversize: `at` is the filler's length (-1: no end), `bps` its rate (0: no limit).
  int64_t bytes = 0;  // Flood: the body's length; Dribble on the protocol's paths: likewise
};

// A rule read from "key=value" words, for example
//   "path=/song.mp4 action=cut at=1000 times=1"
//   "action=random p=0.3 seed=7 ms=2000"
// path: the request path it applies to ("*" or absent: every path);
// method: GET, HEAD or * (default *; body faults never apply to HEAD);
// action: refuse | stall | cut | status | rate | random | dribble | flood | whole (ranges
// ignored: the whole file is answered with 200);
// at, ms, code, bps: the fault's figures; times: how many answers it spoils
// (absent: all); p, seed: for random, the chance per answer and the generator's seed.
// action=oversize answers a GET with no length and sends filler after the file:
// `at` bytes of it (absent: without end), at `bps` bytes a second when given.
// dribble: the body goes out one byte every `ms` ms (the protocol's paths answer
// `bytes` filler bytes so, 1000 when absent); flood: the answer is `bytes` filler
// bytes instead of its body, e.g. "path=/telnet action=flood bytes=104857600".
struct FaultRule {
  std::string path = "*";
  std::string method = "*";
  std::string action;
  std::optional<int64_t> at;
  int64_t ms = 30000;
  int code = 503;
  int64_t bps = 0;
  int64_t bytes = 0;
  std::optional<int64_t> times;
  double p = 1.0;
};

// Reads a rule; on a bad word returns nullopt and says why in `error`.
std::optional<FaultRule> ParseFaultRule(const std::string& text, std::string& error, uint32_t* seed = nullptr);

// The rules in force, first added first matched. Shared by the serving threads.
class FaultRules {
 public:
  void Add(const FaultRule& rule, std::optional<uint32_t> seed = std::nullopt);
  void Clear();
  // The fault for one answer of `bodyLength` bytes (0 for HEAD); uses up one of
  // the matching rule's `times`.
  Fault Take(const std::string& method, const std::string& path, int64_t bodyLength);

 private:
  Fault Resolve(const FaultRule& rule, int64_t bodyLength);

  std::mutex mutex_;
  std::vector<FaultRule> rules_;
  std::mt19937 random_{12345};
};

}  // namespace refservice
