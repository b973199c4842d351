/*
 * Turns lists of play orders and histories into JSON array text and back, through two templates
 * that the public functions share, so both kinds of object follow the same rules for empty lists
 * and broken text.
 */
#include "queue/play_json.h"

#include "state/json_text_writer.h"

namespace korvela {
namespace {

template <typename T>
std::string ArrayToJson(const std::vector<const T*>& items) {
  if (items.empty()) return {};
  std::vector<std::string> texts;
  texts.reserve(items.size());
  for (const T* item : items) texts.push_back(item->ToJson());
  return JsonArrayText(texts);
}

template <typename T>
std::vector<std::unique_ptr<T>> ArrayFromJson(std::string_view text) {
  std::vector<std::unique_ptr<T>> result;
  if (text.empty()) return result;
  // With exceptions off, the parser marks broken text as discarded, so broken text and valid JSON
  // of another kind, such as a lone object, end in the same PlayJsonError before an item is made.
  OrderedJson doc = OrderedJson::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) throw PlayJsonError("not a JSON array");
  result.reserve(doc.size());
  for (const OrderedJson& element : doc) {
    auto item = std::make_unique<T>();
    if (element.is_object()) item->FromJsonValue(element);
    result.push_back(std::move(item));
  }
  return result;
}

}  // namespace

std::string PlayOrdersToJson(const std::vector<const TKxPlayOrder*>& orders) { return ArrayToJson(orders); }
std::string PlayHistoriesToJson(const std::vector<const TKxPlayHistory*>& histories) { return ArrayToJson(histories); }
TKxPlayOrders PlayOrdersFromJson(std::string_view text) { return ArrayFromJson<TKxPlayOrder>(text); }
TKxPlayHistories PlayHistoriesFromJson(std::string_view text) { return ArrayFromJson<TKxPlayHistory>(text); }

}  // namespace korvela
