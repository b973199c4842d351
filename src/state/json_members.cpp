/*
 * Reads members of parsed JSON objects in two styles: the Found functions report an absent or
 * unusable member as nullopt or null, while the plain ones turn it into 0, "" or false. Both find
 * the member through Member and read integers through AsInteger, so the 32-bit range check is the
 * same for stored records and service answers.
 */
#include "state/json_members.h"

#include <cctype>
#include <charconv>
#include <limits>

#include "platform/int_text.h"

namespace korvela::json_member {

std::optional<Json> ParseObject(std::string_view text) {
  // With exceptions turned off, a syntax error yields a discarded value, which the next line turns
  // into nullopt.
  Json j = Json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

const Json* Member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  // The pointer leads into the caller's object and must not be used after that object is changed
  // or destroyed.
  return it == object.end() ? nullptr : &*it;
}

std::optional<int32_t> AsInteger(const Json& value, TIntText texts) {
  // Unsigned values are tested first because is_number_integer is true for them too. Read as
  // int64_t, 18446744073709551615 would become -1 and pass the range check below; here it gives
  // nullopt.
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
  if (value.is_string()) return ParseInt32(value.get_ref<const std::string&>(), texts);
  return std::nullopt;
}

std::optional<std::string> FoundText(const Json& object, std::string_view key) {
  const Json* m = Member(object, key);
  if (m == nullptr) return std::nullopt;
  if (m->is_string()) return m->get<std::string>();
  // dump gives the JSON spelling: 5 becomes "5" and true becomes "true".
  if (m->is_number() || m->is_boolean()) return m->dump();
  return std::nullopt;
}

std::optional<int32_t> FoundInteger(const Json& object, std::string_view key) {
  const Json* m = Member(object, key);
  return m != nullptr ? AsInteger(*m, TIntText::PlusAndBlanks) : std::nullopt;
}

std::optional<TDateTime> FoundDateTime(const Json& object, std::string_view key) {
  const auto text = FoundText(object, key);
  return text ? ParseDateTime(*text) : std::nullopt;
}

std::optional<bool> FoundBoolean(const Json& object, std::string_view key) {
  const Json* m = Member(object, key);
  // Stricter than Boolean: the text "true" or the number 1 gives nullopt here.
  if (m == nullptr || !m->is_boolean()) return std::nullopt;
  return m->get<bool>();
}

const Json* FoundObject(const Json& object, std::string_view key) {
  const Json* m = Member(object, key);
  return m != nullptr && m->is_object() ? m : nullptr;
}

int32_t Integer(const Json& object, std::string_view key) {
  const Json* m = Member(object, key);
  if (m == nullptr) return 0;
  // A number outside 32 bits also ends up as 0, so the caller can't tell it from a real 0.
  return AsInteger(*m).value_or(0);
}

std::string Text(const Json& object, std::string_view key) {
  const Json* m = Member(object, key);
  if (m == nullptr) return {};
  if (m->is_string()) return m->get<std::string>();
  // Fractions and booleans fall through to "", unlike in FoundText.
  if (m->is_number_integer() || m->is_number_unsigned()) return m->dump();
  return {};
}

bool Boolean(const Json& object, std::string_view key) {
  const Json* m = Member(object, key);
  if (m == nullptr) return false;
  if (m->is_boolean()) return m->get<bool>();
  // Comparing as double lets a fraction such as 0.5 count as true.
  if (m->is_number()) return m->get<double>() != 0;
  if (m->is_string()) {
    std::string s = m->get<std::string>();
    // tolower is undefined for negative values other than EOF, hence the cast to unsigned char.
    // "TRUE" and "True" both match below.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s == "true") return true;
    if (s == "false") return false;
    // Any other text counts by its integer value, so "2" is true, and one that does not parse is
    // false.
    return ParseInt32(s, TIntText::PlusSign).value_or(0) != 0;
  }
  return false;
}

TDateTime DateTime(const Json& object, std::string_view key) {
  const Json* m = Member(object, key);
  if (m == nullptr || !m->is_string()) return 0;
  return ParseServiceDateTime(m->get_ref<const std::string&>()).value_or(0);
}

}  // namespace korvela::json_member
