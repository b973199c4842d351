#pragma once

#include <filesystem>
#include <string>

namespace korvela {

// The address a web window loads for its window name: the scrambled page
// "<folder>/ui/<name>.kx" when it exists, otherwise the plain page
// "<folder>/ui/<name>.html", both through the "local" scheme (pages do not get to
// read files). An empty name means "index".
std::string PageAddressFor(const std::filesystem::path& programFolder, const std::string& windowName);

}  // namespace korvela
