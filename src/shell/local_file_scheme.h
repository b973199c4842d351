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

// The MIME type of an effective extension (".css", ".js", ...; exact case).
std::string MimeTypeForExtension(std::string_view extension);

// A file's own extension, dot included, cut to 8 characters; "" when it has none.
std::string FileExtensionOf(const std::filesystem::path& file);

// One request to the "local" scheme: the whole body in memory, unscrambled, with
// the MIME type of its effective extension. Only files inside `root` (after
// resolving links) are served; anything else fails like a missing file.
class TLumFileScheme {
 public:
  explicit TLumFileScheme(std::filesystem::path root);

  // False when the file cannot be read (or lies outside the root).
  bool ProcessRequest(std::string_view url);

  int FStatus = 0;
  std::string FStatusText;
  std::string FMimeType;
  std::string FDataStream;

 private:
  std::filesystem::path root_;
};

}  // namespace korvela
