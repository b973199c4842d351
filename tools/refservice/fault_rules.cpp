/*
 * Rule text is parsed and checked into rules, which are kept in the order they were added. For
 * each answer the first rule that fits the method and path is turned into one concrete fault, and
 * chance is settled only then. One mutex guards both the list and the generator, so the same seed
 * and the same order of requests give the same faults.
 */
#include "fault_rules.h"

#include <sstream>

namespace refservice {
namespace {

// These actions change how a body is sent, and an answer to HEAD has none.
bool IsBodyFault(const std::string& action) {
  return action == "cut" || action == "rate" || action == "oversize" || action == "dribble" || action == "flood";
}

// True only when the whole text is a number: "12x" stops after 2 of 3 characters and fails. Empty
// or overflowing text throws and fails too.
bool ToInt(const std::string& text, int64_t& value) {
  try {
    size_t used = 0;
    value = std::stoll(text, &used);
    return used == text.size();
  } catch (...) {
    return false;
  }
}

}  // namespace

std::optional<FaultRule> ParseFaultRule(const std::string& text, std::string& error, uint32_t* seed) {
  FaultRule rule;
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    const auto eq = word.find('=');
    if (eq == std::string::npos) {
      error = "expected key=value: " + word;
      return std::nullopt;
    }
    const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
    int64_t number = 0;
    // Tried for every value, so a numeric key with other text, or bps=0, matches no branch below
    // and ends as a bad word.
    const bool isNumber = ToInt(value, number);
    if (key == "path") rule.path = value;
    else if (key == "method") rule.method = value;
    else if (key == "action") rule.action = value;
    else if (key == "at" && isNumber) rule.at = number;
    else if (key == "ms" && isNumber) rule.ms = number;
    else if (key == "code" && isNumber) rule.code = static_cast<int>(number);
    else if (key == "bps" && isNumber && number > 0) rule.bps = number;
    else if (key == "bytes" && isNumber && number > 0) rule.bytes = number;
    else if (key == "times" && isNumber) rule.times = number;
    else if (key == "seed" && isNumber) {
      if (seed) *seed = static_cast<uint32_t>(number);
    } else if (key == "p") {
      try {
        rule.p = std::stod(value);
      } catch (...) {
        error = "bad p: " + value;
        return std::nullopt;
      }
    } else {
      error = "bad word: " + word;
      return std::nullopt;
    }
  }
  static const char* kActions[] = {"refuse",   "stall",  "cut",     "status", "rate",
                                   "oversize", "random", "dribble", "flood",  "whole"};
  bool known = false;
  for (const char* a : kActions) known = known || rule.action == a;
  if (!known) {
    error = "unknown action: " + rule.action;
    return std::nullopt;
  }
  // The body sender divides by bps, so a rate rule without it must not get through.
  if (rule.action == "rate" && rule.bps <= 0) {
    error = "rate needs bps";
    return std::nullopt;
  }
  if (rule.action == "flood" && rule.bytes <= 0) {
    error = "flood needs bytes";
    return std::nullopt;
  }
  // ms starts at 30000, so this rejects an explicit zero or negative value, not a missing one.
  if (rule.action == "dribble" && rule.ms <= 0) {
    error = "dribble needs ms";
    return std::nullopt;
  }
  return rule;
}

void FaultRules::Add(const FaultRule& rule, std::optional<uint32_t> seed) {
  std::lock_guard lock(mutex_);
  // The generator is shared, so a new seed also restarts the sequence for random rules added
  // earlier.
  if (seed) random_.seed(*seed);
  rules_.push_back(rule);
}

void FaultRules::Clear() {
  std::lock_guard lock(mutex_);
  rules_.clear();
}

Fault FaultRules::Take(const std::string& method, const std::string& path, int64_t bodyLength) {
  std::lock_guard lock(mutex_);
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (it->path != "*" && it->path != path) continue;
    if (it->method != "*" && it->method != method) continue;
    // Passed over without using up the rule's times; a later rule may still fit.
    if (method == "HEAD" && IsBodyFault(it->action)) continue;
    // Resolved into a copy first, since erasing invalidates the iterator. With times=2 the first
    // answer leaves 1, the second reaches 0 and removes the rule. A random rule that comes out as
    // no fault still counts, and later rules are not tried.
    const Fault fault = Resolve(*it, bodyLength);
    if (it->times && --*it->times <= 0) rules_.erase(it);
    return fault;
  }
  return {};
}

// Call with mutex_ held, because the random cases advance the shared generator.
Fault FaultRules::Resolve(const FaultRule& rule, int64_t bodyLength) {
  Fault f;
  f.ms = rule.ms;
  f.code = rule.code;
  f.bps = rule.bps;
  f.bytes = rule.bytes;
  // The last index is bodyLength - 1; an empty body gives 0, as the distribution needs its lower
  // bound not above its upper.
  const auto randomAt = [&] {
    return bodyLength > 0 ? std::uniform_int_distribution<int64_t>(0, bodyLength - 1)(random_) : 0;
  };
  f.at = rule.at ? *rule.at : 0;
  if (rule.action == "refuse") f.kind = FaultKind::Refuse;
  else if (rule.action == "stall") f.kind = FaultKind::Stall;
  else if (rule.action == "cut") f.kind = FaultKind::Cut;
  else if (rule.action == "status") f.kind = FaultKind::Status;
  else if (rule.action == "rate") f.kind = FaultKind::Rate;
  else if (rule.action == "oversize") {
    f.kind = FaultKind::Oversize;
    f.at = rule.at ? *rule.at : -1;
  } else if (rule.action == "dribble") f.kind = FaultKind::Dribble;
  else if (rule.action == "flood") f.kind = FaultKind::Flood;
  else if (rule.action == "whole") f.kind = FaultKind::Whole;
  else {
    // random: with chance p one of the failures, at a random byte and length.
    if (std::uniform_real_distribution<double>(0, 1)(random_) >= rule.p) return {};
    // Four equal cases. With an empty body, case 1 becomes status 500 and case 2 falls to the last
    // branch, so only refusals and statuses can come out.
    const int pick = std::uniform_int_distribution<int>(0, 3)(random_);
    if (pick == 0) {
      f.kind = FaultKind::Refuse;
    } else if (pick == 1) {
      f.kind = bodyLength > 0 ? FaultKind::Stall : FaultKind::Status;
      f.at = randomAt();
      // With ms=2000 the stall lasts 500 to 2000 ms.
      f.ms = std::uniform_int_distribution<int64_t>(rule.ms / 4, rule.ms)(random_);
      f.code = 500;
    } else if (pick == 2 && bodyLength > 0) {
      f.kind = FaultKind::Cut;
      f.at = randomAt();
    } else {
      f.kind = FaultKind::Status;
      f.code = std::uniform_int_distribution<int>(0, 1)(random_) ? 500 : 503;
    }
  }
  return f;
}

}  // namespace refservice
