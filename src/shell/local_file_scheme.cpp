/*
 * Answers requests for the "local" scheme by turning an address into a path, checking it and
 * loading the file into memory. ProcessRequest runs the steps in order: the address is decoded,
 * links are resolved, the result is held to the page folders, and the extension picks the MIME
 * type. For a scrambled page the inner extension decides the type. The public fields describe the
 * response once it has returned true.
 */
#include "shell/local_file_scheme.h"

#include <glib.h>

#include <array>
#include <fstream>
#include <iterator>
#include <utility>

#include "shell/kx_format.h"

namespace korvela {
namespace fs = std::filesystem;
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string DecodeUrlPath(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Both digits must exist and be hexadecimal: "%2F" gives 2 * 16 + 15 = 47, a slash, while a
    // stray "%" is kept as it stands.
    if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else if (c == '+') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Compares whole path components, so "/p/ui2/a.js" is not inside "/p/ui" as a plain text prefix
// test would say. Both paths must already be canonical, since ".." is not resolved here.
bool IsInside(const fs::path& file, const fs::path& root) {
  auto f = file.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++f) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (f == file.end() || *f != *r) return false;
  }
  return true;
}

}  // namespace

std::string UrlToLocalPath(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos) return {};
  std::string_view rest = url.substr(colon + 1);
  if (rest.size() < 2 || rest[0] != '/' || rest[1] != '/') return {};
  rest.remove_prefix(2);
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return {};
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return {};
  std::string_view path = rest.substr(slash);
  // Cut before decoding, so a "%3F" or "%23" in a file name stays part of the path.
  path = path.substr(0, path.find_first_of("?#"));
  std::string decoded = DecodeUrlPath(path);
  // A decoded zero byte would end the name early in C-string file calls.
  if (decoded.find('\0') != std::string::npos ||
      !g_utf8_validate(decoded.data(), static_cast<gssize>(decoded.size()), nullptr))
    return {};
  return decoded;
}

std::string LocalUrlFromPath(const fs::path& file) {
  gchar* escaped = g_uri_escape_string(file.c_str(), "/", FALSE);
  std::string url = "local://";
  // A plus sign would come back as a space.
  for (const char* c = escaped; *c != '\0'; ++c) url += *c == '+' ? std::string("%2B") : std::string(1, *c);
  g_free(escaped);
  return url;
}

std::string MimeTypeForExtension(std::string_view extension) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".css", "text/css"},
      {".js", "application/javascript"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
  }};
  for (const auto& [ext, type] : kTypes)
    if (ext == extension) return std::string(type);
  return "";
}

std::string FileExtensionOf(const fs::path& file) { return file.extension().string().substr(0, 8); }

TLumFileScheme::TLumFileScheme(fs::path programFolder) : programFolder_(std::move(programFolder)) {}

bool TLumFileScheme::ProcessRequest(std::string_view url) {
  const std::string path = UrlToLocalPath(url);
  if (path.empty()) return false;
  std::error_code ec;
  // Resolves links and ".." and fails for a missing file, so the checks below see the file that is
  // really opened.
  const fs::path real = fs::canonical(path, ec);
  if (ec || !fs::is_regular_file(real, ec)) return false;
  const fs::path root = fs::canonical(programFolder_, ec);
  if (ec) return false;
  bool inPageFolder = false;
  for (const std::string_view folder : kPageFolders) {
    // A page folder that does not exist is skipped; it does not fail the request by itself.
    const fs::path pages = fs::canonical(root / folder, ec);
    if (!ec && IsInside(real, pages)) inPageFolder = true;
  }
  if (!inPageFolder) return false;
  // Only pages (".kx") and assets; a scrambled data file (".dat") is no page.
  const std::string outer = FileExtensionOf(real);
  if (outer != ".kx" && MimeTypeForExtension(outer).empty()) return false;

  std::ifstream in(real, std::ios::binary);
  if (!in) return false;
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  std::string extension = outer;
  if (IsScrambledExtension(extension)) {
    UnscrambledContent inner = UnscrambleContent(file);
    FDataStream = std::move(inner.content);
    extension = inner.innerExtension;
    // The stored form may lack its dot: "html" becomes ".html". Eight stored characters without a
    // dot would make nine, hence the cut that follows.
    if (!extension.empty() && extension[0] != '.') extension.insert(0, ".");
    extension = extension.substr(0, 8);
  } else {
    FDataStream = std::move(file);
  }
  FMimeType = MimeTypeForExtension(extension);
  // A ".kx" file whose inner extension is empty or unknown ends here, and its body is dropped so
  // that no content remains after a refusal.
  if (FMimeType.empty()) {
    FDataStream.clear();
    return false;
  }
  FStatus = 200;
  FStatusText = "OK";
  return true;
}

}  // namespace korvela
