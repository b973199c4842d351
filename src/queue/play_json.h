#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "queue/play_objects.h"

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

// One page of a list: {"List":[...],"Page":{"PageSize":n,"PageCount":n,"PageNo":n}}.
// A size of 0 or less means 100, a page of 0 or less the first. `Item` is anything
// with ToJsonValue().
template <typename Item>
std::string ListPageToJson(const std::vector<Item*>& items, int pageSize, int pageNo);

struct PageWindow {
  size_t first = 0, last = 0;  // items [first, last)
  int pageSize = 100, pageNo = 1, pageCount = 0;
};
PageWindow PageOf(size_t count, int pageSize, int pageNo);
std::string PageJson(OrderedJson list, const PageWindow& page);

template <typename Item>
std::string ListPageToJson(const std::vector<Item*>& items, int pageSize, int pageNo) {
  const PageWindow page = PageOf(items.size(), pageSize, pageNo);
  OrderedJson list = OrderedJson::array();
  for (size_t i = page.first; i < page.last; ++i) list.push_back(items[i]->ToJsonValue());
  return PageJson(std::move(list), page);
}

}  // namespace korvela
