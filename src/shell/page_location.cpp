#include "shell/page_location.h"

#include <glib.h>

#include "shell/local_file_scheme.h"

namespace korvela {

std::string PageAddressFor(const std::filesystem::path& programFolder, const std::string& windowName) {
  const std::string name = windowName.empty() ? "index" : windowName;
  const std::filesystem::path folder = programFolder / "ui";
  std::error_code ec;
  if (std::filesystem::exists(folder / (name + ".kx"), ec)) return LocalUrlFromPath(folder / (name + ".kx"));
  gchar* uri = g_filename_to_uri((folder / (name + ".html")).c_str(), nullptr, nullptr);
  std::string address = uri != nullptr ? uri : "about:blank";
  g_free(uri);
  return address;
}

}  // namespace korvela
