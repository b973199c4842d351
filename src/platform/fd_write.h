#pragma once

#include <string_view>

namespace korvela {

// Writes all of `data` to `fd`, finishing off short writes and retrying when a
// signal interrupts; false on the first error.
bool WriteAll(int fd, std::string_view data);

}  // namespace korvela
