/*
 * Cuts a separated text into its non-empty entries and joins entries back; nothing is escaped, so
 * an entry that contains the separator does not survive the round trip.
 */
#include "update/text_list.h"

namespace korvela {

std::vector<std::string> SplitList(std::string_view text, char separator) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) items.emplace_back(text.substr(start, end - start));
    // After the last entry end is text.size(), so start passes it and the loop ends.
    start = end + 1;
  }
  return items;
}

std::string JoinList(const std::vector<std::string>& items, char separator) {
  std::string joined;
  for (const std::string& item : items) {
    if (!joined.empty()) joined.push_back(separator);
    joined += item;
  }
  return joined;
}

}  // namespace korvela
