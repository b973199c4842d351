#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/date_time.h"
#include "platform/int_text.h"

// The one reader of JSON members, for the play database's records and the
// service's answers. Numbers may come as JSON numbers or as texts; a text number
// takes a leading '+' (and, in stored records, blanks around it).
namespace korvela::json_member {

using Json = nlohmann::ordered_json;

// The text parsed as a JSON object; nullopt for anything else (never throws).
std::optional<Json> ParseObject(std::string_view text);

// The member `key` of `object` (exact, case-sensitive name) or null.
const Json* Member(const Json& object, std::string_view key);

// An integer from a JSON integer or a text of decimal digits that fits 32 bits,
// the text read as `texts` allows; nullopt for anything else (fractions, words,
// null, booleans).
std::optional<int32_t> AsInteger(const Json& value, TIntText texts = TIntText::PlusSign);

// Stored records (the play database's JSON): each member is read on its own, and
// one that is absent or does not convert gives nullopt, so the caller leaves its
// field as it was.
// A string's own text; a number's or boolean's JSON text; nothing else.
std::optional<std::string> FoundText(const Json& object, std::string_view key);
// An integer as AsInteger reads it, texts with blanks and '+' allowed.
std::optional<int32_t> FoundInteger(const Json& object, std::string_view key);
// The member's text (as FoundText) as a date-time.
std::optional<TDateTime> FoundDateTime(const Json& object, std::string_view key);
// A JSON boolean.
std::optional<bool> FoundBoolean(const Json& object, std::string_view key);
// An object member; null when absent or not an object.
const Json* FoundObject(const Json& object, std::string_view key);

// The service's records: a member that is absent or does not convert reads as
// 0, "" or false.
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
