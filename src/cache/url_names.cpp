#include "cache/url_names.h"

namespace korvela {

std::string FileNameFromUrl(std::string_view url) {
  const auto slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

std::string CacheFileNameFromUrl(std::string_view url) {
  const std::string name = FileNameFromUrl(url);
  return name.substr(0, name.find('.')) + ".kxd";
}

std::string DomainFromUrl(std::string_view url) {
  const auto slashes = url.find("//");
  const std::string_view rest = slashes == std::string_view::npos ? url : url.substr(slashes + 2);
  return std::string(rest.substr(0, rest.find_first_of(":/?#")));
}

}  // namespace korvela
