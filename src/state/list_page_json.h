#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace korvela {

// One page of a list as the pages read it:
//   {"List":[item,...],"Page":{"PageSize":n,"PageCount":n,"PageNo":n}}
// A page size not above 0 means 100, a page number not above 0 means 1.
// `itemJson(index)` gives an item's JSON object text; "" leaves the item out.
std::string ListPageToJson(size_t count, int32_t pageSize, int32_t pageNo,
                           const std::function<std::string(size_t index)>& itemJson);

}  // namespace korvela
