/*
 * Picks a window's page by what is on disk at each call.
 */
#include "shell/page_location.h"

#include "shell/local_file_scheme.h"

namespace korvela {

std::string PageAddressFor(const std::filesystem::path& programFolder, const std::string& windowName) {
  const std::string name = windowName.empty() ? "index" : windowName;
  const std::filesystem::path folder = programFolder / "ui";
  // With ec, a failed lookup counts as absent and yields the html address instead of throwing.
  std::error_code ec;
  if (std::filesystem::exists(folder / (name + ".kx"), ec)) return LocalUrlFromPath(folder / (name + ".kx"));
  return LocalUrlFromPath(folder / (name + ".html"));
}

}  // namespace korvela
