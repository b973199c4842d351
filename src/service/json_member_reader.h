#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/date_time.h"

namespace korvela::json_member {

using Json = nlohmann::ordered_json;

// The text parsed as a JSON object; nullopt for anything else (never throws).
std::optional<Json> ParseObject(std::string_view text);

// The member `key` of `object` (exact, case-sensitive name) or null.
const Json* Member(const Json& object, std::string_view key);

// An integer from a JSON integer or a text of decimal digits (optional sign) that
// fits 32 bits; nullopt for anything else (fractions, words, null, booleans).
std::optional<int32_t> AsInteger(const Json& value);

int32_t Integer(const Json& object, std::string_view key);
// Strings as they are; integers as their decimal text; anything else "".
std::string Text(const Json& object, std::string_view key);
// true/false literals or texts, numbers (non-zero = true) as literal or text.
bool Boolean(const Json& object, std::string_view key);
// "0000-00-00 00:00:00" and unreadable texts give 0.
TDateTime DateTime(const Json& object, std::string_view key);

// Calls `read(member)` when `key` is an object member; nested records read this way.
template <class F>
void Nested(const Json& object, std::string_view key, F&& read) {
  const Json* m = Member(object, key);
  if (m != nullptr && m->is_object()) read(*m);
}

// Calls `read(element)` for each element of the array member `key`, in order.
template <class F>
void Elements(const Json& object, std::string_view key, F&& read) {
  const Json* m = Member(object, key);
  if (m == nullptr || !m->is_array()) return;
  for (const Json& e : *m) read(e);
}

}  // namespace korvela::json_member
