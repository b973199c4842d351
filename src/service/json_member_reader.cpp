/*
 * Reads JSON members leniently, so that a missing or wrongly typed member becomes a default value
 * instead of an exception. The typed readers find their value through Member and then convert it
 * by its actual JSON type. Numbers sent as text go through one strict digit parser, which
 * AsInteger and Boolean share.
 */
#include "service/json_member_reader.h"

#include <cctype>
#include <charconv>
#include <limits>

namespace korvela::json_member {
namespace {

std::optional<int32_t> DigitsToInteger(std::string_view s) {
  // std::from_chars does not accept a leading plus, so it is taken off first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  const size_t digitsFrom = s.front() == '-' ? 1 : 0;
  if (digitsFrom == s.size()) return std::nullopt;
  for (size_t i = digitsFrom; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
  int32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Fails on overflow: "2147483647" is read, "2147483648" gives nullopt.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<Json> ParseObject(std::string_view text) {
  // The last argument turns exceptions off; bad text then yields a discarded value.
  Json j = Json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

// The pointer refers into `object` and is valid only while that lives unchanged.
const Json* Member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<int32_t> AsInteger(const Json& value) {
  // Must be tested first, because is_number_integer is also true for unsigned values, and a huge
  // one read as int64_t could turn negative.
  if (value.is_number_unsigned()) {
    const auto v = value.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
    return static_cast<int32_t>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<int64_t>();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(v);
  }
  if (value.is_string()) return DigitsToInteger(value.get_ref<const std::string&>());
  return std::nullopt;
}

// A result of 0 may mean a real zero, a missing member or an unreadable one; use Member with
// AsInteger to tell them apart.
int32_t Integer(const Json& object, std::string_view key) {
  const Json* m = Member(object, key);
  if (m == nullptr) return 0;
  return AsInteger(*m).value_or(0);
}

std::string Text(const Json& object, std::string_view key) {
  const Json* m = Member(object, key);
  if (m == nullptr) return {};
  if (m->is_string()) return m->get<std::string>();
  if (m->is_number_integer() || m->is_number_unsigned()) return m->dump();
  return {};
}

bool Boolean(const Json& object, std::string_view key) {
  const Json* m = Member(object, key);
  if (m == nullptr) return false;
  if (m->is_boolean()) return m->get<bool>();
  if (m->is_number()) return m->get<double>() != 0;
  if (m->is_string()) {
    std::string s = m->get<std::string>();
    // The cast matters: tolower is undefined for negative char values, which UTF-8 bytes can be.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s == "true") return true;
    if (s == "false") return false;
    // "2" is true, while "0", "yes" and "0.5" are false; a JSON number 0.5 is true.
    return DigitsToInteger(s).value_or(0) != 0;
  }
  return false;
}

TDateTime DateTime(const Json& object, std::string_view key) {
  const Json* m = Member(object, key);
  if (m == nullptr || !m->is_string()) return 0;
  return ParseServiceDateTime(m->get_ref<const std::string&>()).value_or(0);
}

}  // namespace korvela::json_member
