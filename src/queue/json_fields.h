#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/date_time.h"

namespace korvela {

// Readers of single JSON members for objects that read each key on its own:
// a member that is absent or does not convert gives nullopt and the caller
// leaves its field as it was.
using OrderedJson = nlohmann::ordered_json;

// Compact JSON text; text that is not valid UTF-8 is written with U+FFFD in its place
// rather than failing the whole writer.
std::string JsonText(const OrderedJson& value);

// The object of a text, or nullopt when the text is empty, not JSON or not an object.
std::optional<OrderedJson> ParseJsonObject(std::string_view text);

// A string's own text; a number's or boolean's JSON text; nothing else.
std::optional<std::string> MemberText(const OrderedJson& object, const char* key);
// The member's text as a 32-bit decimal integer.
std::optional<int32_t> MemberInteger(const OrderedJson& object, const char* key);
// The member's text as a date-time.
std::optional<TDateTime> MemberDateTime(const OrderedJson& object, const char* key);
// A JSON boolean.
std::optional<bool> MemberBoolean(const OrderedJson& object, const char* key);
// A JSON object member; null when absent or not an object.
const OrderedJson* MemberObject(const OrderedJson& object, const char* key);

}  // namespace korvela
