#pragma once

#include <filesystem>
#include <string>

namespace korvela {

// The address a web window loads for its window name: the scrambled page
// "<folder>/ui/<name>.kx" through the "local" scheme when it exists, otherwise the
// plain file "<folder>/ui/<name>.html". An empty name means "index".
std::string PageAddressFor(const std::filesystem::path& programFolder, const std::string& windowName);

}  // namespace korvela
