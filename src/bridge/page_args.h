#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace korvela {

// One argument of a page call as it crosses from the page to the program. An
// entry of a type the program does not know arrives empty (std::monostate).
using PageArg = std::variant<std::monostate, bool, int32_t, double, std::string>;
using PageArgs = std::vector<PageArg>;

// Handlers read argument `index` as the type they expect; an absent or empty
// entry reads as 0 or "".
int32_t ArgAsInteger(const PageArgs& args, size_t index);
bool ArgAsBoolean(const PageArgs& args, size_t index);
std::string ArgAsString(const PageArgs& args, size_t index);

}  // namespace korvela
