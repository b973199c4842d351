#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvela {

// The file path named by a "local" address ("local://" + absolute path, the path
// percent-encoded): the two slashes are required, the host must be empty (or
// "localhost"), a query or fragment ends the path, %XX and "+" are decoded and
// the bytes read as UTF-8. Empty when the address does not fit.
std::string UrlToLocalPath(std::string_view url);

// "local://" + the absolute path, percent-encoded.
std::string LocalUrlFromPath(const std::filesystem::path& file);

// The MIME type of a page or asset extension (".html", ".js", ".css", ".svg",
// ".png", ".jpg", ".woff2", ".json", ...; exact case); "" for any other, which the
// scheme does not serve.
std::string MimeTypeForExtension(std::string_view extension);

// The folders under the program folder whose files the scheme serves.
inline constexpr std::string_view kPageFolders[] = {"ui"};

// A file's own extension, dot included, cut to 8 characters; "" when it has none.
std::string FileExtensionOf(const std::filesystem::path& file);

// One request to the "local" scheme: the whole body in memory, unscrambled, with
// the MIME type of its effective extension. Only pages and assets (a known
// extension, or a ".kx" page holding one) inside the page folders of
// `programFolder` (after resolving links) are served: the play database, the
// settings and WebKit's cache live in the same folder, and a page must not read
// them. Anything else fails like a missing file.
class TLumFileScheme {
 public:
  explicit TLumFileScheme(std::filesystem::path programFolder);

  // False when the file cannot be read, lies outside the page folders or is not
  // a page or asset.
  bool ProcessRequest(std::string_view url);

  int FStatus = 0;
  std::string FStatusText;
  std::string FMimeType;
  std::string FDataStream;

 private:
  std::filesystem::path programFolder_;
};

}  // namespace korvela
