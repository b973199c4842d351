/*
 * Turns JSON text into an object and reads its members without throwing on bad input; the integer
 * and date-time readers go through MemberText, so a quoted 12 and a bare 12 read alike.
 */
#include "queue/json_fields.h"

#include "platform/int_text.h"
#include "state/setting_value.h"

namespace korvela {

std::string JsonText(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::optional<OrderedJson> ParseJsonObject(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // With exceptions off, malformed text comes back as a discarded value, which the next line
  // tests.
  OrderedJson doc = OrderedJson::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  return doc;
}

std::optional<std::string> MemberText(const OrderedJson& object, const char* key) {
  // On a value that is not an object, find returns end(), so it reads as an absent member.
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number() || it->is_boolean()) return it->dump();
  return std::nullopt;
}

std::optional<int32_t> MemberInteger(const OrderedJson& object, const char* key) {
  auto text = MemberText(object, key);
  return text ? ParseInt32(*text, TIntText::PlusAndBlanks) : std::nullopt;
}

std::optional<TDateTime> MemberDateTime(const OrderedJson& object, const char* key) {
  auto text = MemberText(object, key);
  return text ? ParseDateTime(*text) : std::nullopt;
}

std::optional<bool> MemberBoolean(const OrderedJson& object, const char* key) {
  auto it = object.find(key);
  // No text conversion here: the string "true" or the number 1 gives nullopt.
  if (it == object.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

const OrderedJson* MemberObject(const OrderedJson& object, const char* key) {
  auto it = object.find(key);
  // The pointer refers into `object`, so it must not outlive it or be kept while members are added
  // or removed.
  return it == object.end() || !it->is_object() ? nullptr : &*it;
}

}  // namespace korvela
