/*
 * Cuts one page out of a list, asking the callback only for the indexes on that page, and wraps
 * the items with the paging numbers.
 */
#include "state/list_page_json.h"

#include <vector>

#include "state/json_text_writer.h"

namespace korvela {

std::string ListPageToJson(size_t count, int32_t pageSize, int32_t pageNo,
                           const std::function<std::string(size_t index)>& itemJson) {
  if (pageSize <= 0) pageSize = 100;
  if (pageNo <= 0) pageNo = 1;
  const auto size = static_cast<size_t>(pageSize);
  std::vector<std::string> items;
  // Page 2 of size 100 covers indexes 100 to 199. A page past the end gives an empty list.
  const size_t first = (static_cast<size_t>(pageNo) - 1) * size;
  for (size_t i = first; i < count && i < first + size; ++i) {
    std::string item = itemJson(i);
    if (!item.empty()) items.push_back(std::move(item));
  }
  // Rounds up: 250 items at 100 make (250 + 99) / 100 = 3 pages, and no items make 0.
  const auto pageCount = static_cast<int64_t>((count + size - 1) / size);
  const std::string page =
      JsonObjectWriter().Integer("PageSize", pageSize).Integer("PageCount", pageCount).Integer("PageNo", pageNo).Text();
  return JsonObjectWriter().Raw("List", JsonArrayText(items)).Raw("Page", page).Text();
}

}  // namespace korvela
