#include "queue/play_json.h"

namespace korvela {
namespace {

template <typename T>
std::string ArrayToJson(const std::vector<const T*>& items) {
  if (items.empty()) return {};
  OrderedJson array = OrderedJson::array();
  for (const T* item : items) array.push_back(item->ToJsonValue());
  return JsonText(array);
}

template <typename T>
std::vector<std::unique_ptr<T>> ArrayFromJson(std::string_view text) {
  std::vector<std::unique_ptr<T>> result;
  if (text.empty()) return result;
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
std::string PlayHistoriesToJson(const std::vector<const TKxPlayHistory*>& histories) {
  return ArrayToJson(histories);
}
TKxPlayOrders PlayOrdersFromJson(std::string_view text) { return ArrayFromJson<TKxPlayOrder>(text); }
TKxPlayHistories PlayHistoriesFromJson(std::string_view text) { return ArrayFromJson<TKxPlayHistory>(text); }

PageWindow PageOf(size_t count, int pageSize, int pageNo) {
  PageWindow page;
  page.pageSize = pageSize <= 0 ? 100 : pageSize;
  page.pageNo = pageNo <= 0 ? 1 : pageNo;
  const size_t size = static_cast<size_t>(page.pageSize);
  page.pageCount = static_cast<int>((count + size - 1) / size);
  const size_t start = static_cast<size_t>(page.pageNo - 1) * size;
  page.first = std::min(start, count);
  page.last = std::min(page.first + size, count);
  return page;
}

std::string PageJson(OrderedJson list, const PageWindow& page) {
  OrderedJson o = OrderedJson::object();
  o["List"] = std::move(list);
  o["Page"] = {{"PageSize", page.pageSize}, {"PageCount", page.pageCount}, {"PageNo", page.pageNo}};
  return JsonText(o);
}

}  // namespace korvela
