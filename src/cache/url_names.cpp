#include "cache/url_names.h"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace korvela {
namespace {

constexpr size_t kStemLimit = 64;
constexpr size_t kDigestDigits = 16;

// The address up to its query or fragment.
std::string_view WithoutQuery(std::string_view url) { return url.substr(0, url.find_first_of("?#")); }

// Bytes that are safe in a file name and as a key of the cache index; the
// rest (among them "=", "[", "]", blanks and non-ASCII bytes) would break one of them.
bool KeptInStem(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_~%+,@").find(c) != std::string_view::npos;
}

}  // namespace

std::string FileNameFromUrl(std::string_view url) {
  const auto slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

std::string CacheFileNameFromUrl(std::string_view url) {
  const std::string_view address = WithoutQuery(url);
  const std::string fileName = FileNameFromUrl(address);
  std::string stem = fileName.substr(0, std::min(fileName.find('.'), kStemLimit));
  for (char& c : stem)
    if (!KeptInStem(c)) c = '_';
  const std::unique_ptr<gchar, decltype(&g_free)> digest(
      g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(address.data()), address.size()),
      &g_free);
  const std::string digits(digest.get(), kDigestDigits);
  return (stem.empty() ? digits : stem + "-" + digits) + ".kxd";
}

std::string LegacyCacheFileNameFromUrl(std::string_view url) {
  const std::string name = FileNameFromUrl(url);
  return name.substr(0, name.find('.')) + ".kxd";
}

std::string DomainFromUrl(std::string_view url) {
  const auto slashes = url.find("//");
  const std::string_view rest = slashes == std::string_view::npos ? url : url.substr(slashes + 2);
  return std::string(rest.substr(0, rest.find_first_of(":/?#")));
}

}  // namespace korvela
