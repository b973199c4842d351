#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvela {

// "a;b;;c" -> {"a", "b", "c"}: an empty entry names nothing.
std::vector<std::string> SplitList(std::string_view text, char separator = ';');
std::string JoinList(const std::vector<std::string>& items, char separator = ';');

}  // namespace korvela
