/*
 * Sorts a document's address into Program, Service or Other. KindOf decides by scheme first, and
 * only addresses that are neither local nor file are reduced to an origin and looked up in the set
 * SetServiceAddresses filled. Both sides of that lookup come from OriginOf, so plain string
 * equality is enough. ToVariant and FromVariant carry the folder and the finished origins between
 * processes, so the receiver need not reduce them again.
 */
#include "bridge/page_origins.h"

#include <algorithm>
#include <cctype>

namespace korvela {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Whether a "file:" address names a file inside `folder`, after resolving "..",
// links and the like.
bool FileInsideFolder(const std::string& uri, const std::filesystem::path& folder) {
  // An empty path has no components, so as a root it would count as the start of any file's path.
  if (folder.empty()) return false;
  gchar* name = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
  if (name == nullptr) return false;
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::weakly_canonical(name, ec);
  g_free(name);
  if (ec) return false;
  // The folder is resolved like the file; otherwise a link in its own path would keep its files
  // from matching.
  const std::filesystem::path root = std::filesystem::weakly_canonical(folder, ec);
  if (ec) return false;
  // Compares whole components: /opt/app holds /opt/app/a.html but not /opt/app2/a.html, which a
  // text prefix would accept.
  const auto [rootEnd, fileAt] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  return rootEnd == root.end();
}

}  // namespace

TPageOrigins::TPageOrigins(std::filesystem::path programFolder) : programFolder_(std::move(programFolder)) {}

void TPageOrigins::SetServiceAddresses(const std::vector<std::string>& addresses) {
  serviceOrigins_.clear();
  for (const std::string& address : addresses) {
    std::string origin = OriginOf(address);
    if (!origin.empty()) serviceOrigins_.insert(std::move(origin));
  }
}

TOriginKind TPageOrigins::KindOf(const std::string& documentUri) const {
  const std::string scheme = Lower(documentUri.substr(0, documentUri.find(':')));
  if (scheme == "local") return TOriginKind::Program;
  if (scheme == "file")
    return FileInsideFolder(documentUri, programFolder_) ? TOriginKind::Program : TOriginKind::Other;
  const std::string origin = OriginOf(documentUri);
  return !origin.empty() && serviceOrigins_.contains(origin) ? TOriginKind::Service : TOriginKind::Other;
}

std::string TPageOrigins::OriginOf(const std::string& uri) {
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return "";
  std::string origin;
  const char* host = g_uri_get_host(parsed);
  if (host != nullptr && *host != '\0') {
    const std::string scheme = Lower(g_uri_get_scheme(parsed));
    const int port = g_uri_get_port(parsed);
    const bool defaultPort = port == -1 || (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
    origin = scheme + "://" + Lower(host) + (defaultPort ? "" : ":" + std::to_string(port));
  }
  g_uri_unref(parsed);
  return origin;
}

GVariant* TPageOrigins::ToVariant() const {
  GVariantBuilder origins;
  g_variant_builder_init(&origins, G_VARIANT_TYPE("as"));
  for (const std::string& origin : serviceOrigins_) g_variant_builder_add(&origins, "s", origin.c_str());
  return g_variant_new("(sas)", programFolder_.c_str(), &origins);
}

TPageOrigins TPageOrigins::FromVariant(GVariant* value) {
  TPageOrigins result;
  // A null or differently typed value gives an empty list, under which only "local" pages are
  // allowed.
  if (value == nullptr || !g_variant_is_of_type(value, G_VARIANT_TYPE("(sas)"))) return result;
  const gchar* folder = nullptr;
  GVariantIter* origins = nullptr;
  // The folder text is borrowed from the variant, but the iterator is allocated here and must be
  // freed.
  g_variant_get(value, "(&sas)", &folder, &origins);
  result.programFolder_ = folder;
  const gchar* origin = nullptr;
  while (g_variant_iter_next(origins, "&s", &origin)) result.serviceOrigins_.insert(origin);
  g_variant_iter_free(origins);
  return result;
}

}  // namespace korvela
