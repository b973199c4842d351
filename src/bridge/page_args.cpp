/*
 * Reads one entry of a page call as an integer, a boolean or a text, whatever type it arrived
 * with. All three readers go through At, so an index past the end gives 0, false or an empty text.
 * ArgAsBoolean hands numbers on to ArgAsInteger, which rounds and clamps doubles through
 * ClampToInt.
 */
#include "bridge/page_args.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace korvela {
namespace {

const PageArg* At(const PageArgs& args, size_t index) { return index < args.size() ? &args[index] : nullptr; }

int32_t ClampToInt(double value) {
  if (std::isnan(value)) return 0;
  // The limits are tested before rounding because converting an out-of-range double to int32_t is
  // undefined; 3e9 gives 2147483647.
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
  return static_cast<int32_t>(std::lround(value));
}

}  // namespace

int32_t ArgAsInteger(const PageArgs& args, size_t index) {
  const PageArg* arg = At(args, index);
  if (arg == nullptr) return 0;
  if (const auto* v = std::get_if<int32_t>(arg)) return *v;
  if (const auto* v = std::get_if<bool>(arg)) return *v ? 1 : 0;
  if (const auto* v = std::get_if<double>(arg)) return ClampToInt(*v);
  if (const auto* v = std::get_if<std::string>(arg)) {
    // A numeric text converts; any other text reads as 0.
    char* end = nullptr;
    // Parsing stops at the first character that is no digit, so "12" gives 12 but "12.5" leaves
    // ".5" unread and gives 0.
    const long long n = std::strtoll(v->c_str(), &end, 10);
    if (v->empty() || end == nullptr || *end != '\0') return 0;
    return ClampToInt(static_cast<double>(n));
  }
  return 0;
}

bool ArgAsBoolean(const PageArgs& args, size_t index) {
  const PageArg* arg = At(args, index);
  if (arg == nullptr) return false;
  if (const auto* v = std::get_if<bool>(arg)) return *v;
  // Other texts are false, even "2", though the number 2 is true.
  if (const auto* v = std::get_if<std::string>(arg)) return *v == "1" || *v == "true" || *v == "True";
  return ArgAsInteger(args, index) != 0;
}

std::string ArgAsString(const PageArgs& args, size_t index) {
  const PageArg* arg = At(args, index);
  if (arg == nullptr) return {};
  if (const auto* v = std::get_if<std::string>(arg)) return *v;
  if (const auto* v = std::get_if<int32_t>(arg)) return std::to_string(*v);
  if (const auto* v = std::get_if<bool>(arg)) return *v ? "True" : "False";
  if (const auto* v = std::get_if<double>(arg)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", *v);
    return buf;
  }
  return {};
}

}  // namespace korvela
