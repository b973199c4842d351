/*
 * Looks up a cache file's full size in the index beside it and compares that with the size on
 * disk. Both functions read the disk anew on each call and keep no state, so the answer can change
 * while a file grows.
 */
#include "cache_size.h"

#include <glib.h>

#include <charconv>
#include <string_view>

namespace korvela::clipwell {

std::optional<int64_t> RecordedFileSize(const std::filesystem::path& cacheFile) {
  const std::filesystem::path index = cacheFile.parent_path() / "cache.dat";
  GKeyFile* keys = g_key_file_new();
  std::optional<int64_t> result;
  if (g_key_file_load_from_file(keys, index.c_str(), G_KEY_FILE_NONE, nullptr)) {
    const std::string name = cacheFile.filename().string();
    if (gchar* text = g_key_file_get_value(keys, "FileSize", name.c_str(), nullptr)) {
      std::string_view v(text);
      int64_t size = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), size);
      // The whole text must be one positive number: "4096" is taken, "12x", "0" and "-5" are not.
      if (ec == std::errc() && end == v.data() + v.size() && size > 0) result = size;
      g_free(text);
    }
  }
  g_key_file_free(keys);
  return result;
}

bool ShortOfRecordedSize(const std::filesystem::path& cacheFile) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(cacheFile, ec);
  const auto fullSize = RecordedFileSize(cacheFile);
  return !ec && fullSize && static_cast<int64_t>(size) < *fullSize;
}

}  // namespace korvela::clipwell
