#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "queue/play_objects.h"
#include "state/list_page_json.h"

namespace korvela {

// Raised when a text that must be a JSON array is not one.
class PlayJsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A JSON array of the objects' forms; "" (no brackets) when there are none.
std::string PlayOrdersToJson(const std::vector<const TKxPlayOrder*>& orders);
std::string PlayHistoriesToJson(const std::vector<const TKxPlayHistory*>& histories);

// New objects for the elements of a JSON array text; "" gives none. An element
// that is not an object gives an object with default values. Throws
// PlayJsonError, adding nothing, when the text is not a JSON array.
TKxPlayOrders PlayOrdersFromJson(std::string_view text);
TKxPlayHistories PlayHistoriesFromJson(std::string_view text);

// One page of a list in the page form of every list (see state/list_page_json.h).
// `Item` is anything with ToJson().
template <typename Item>
std::string ListPageToJson(const std::vector<Item*>& items, int pageSize, int pageNo) {
  return ListPageToJson(items.size(), pageSize, pageNo, [&items](size_t i) { return items[i]->ToJson(); });
}

}  // namespace korvela
