#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace korvela {

// Starts `program` with `arguments` in its own session, working in `folder` (the
// program's own folder when empty), and does not wait for it (nor leaves a zombie
// behind). False when it could not be started.
bool StartDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   const std::filesystem::path& folder = {});

}  // namespace korvela
