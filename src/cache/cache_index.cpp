/*
 * Keeps the full sizes of cached files in a small GLib key file inside the cache folder. Each call
 * takes one process-wide lock, loads the file afresh and, when it has changed a key, saves the
 * whole file again, so no sizes are held in memory between calls. The lock does not order the
 * writes of other processes.
 */
#include "cache/cache_index.h"

#include <glib.h>

#include <memory>
#include <mutex>

namespace korvela {
namespace {

constexpr const char* kSection = "FileSize";

// Tasks of one process share a folder's index; the read-change-write of one
// must not drop another's key.
std::mutex& IndexMutex() {
  static std::mutex mutex;
  return mutex;
}

using KeyFile = std::unique_ptr<GKeyFile, decltype(&g_key_file_free)>;

// A missing file is no error here: it leaves an empty key file, so reads find no key and the first
// write creates the index.
KeyFile Load(const std::filesystem::path& file) {
  KeyFile keys(g_key_file_new(), &g_key_file_free);
  g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
  return keys;
}

}  // namespace

int64_t ReadCacheIndexSize(const std::filesystem::path& folder, const std::string& cacheFileName) {
  std::lock_guard lock(IndexMutex());
  const KeyFile keys = Load(folder / kCacheIndexFileName);
  GError* error = nullptr;
  const gint64 value = g_key_file_get_int64(keys.get(), kSection, cacheFileName.c_str(), &error);
  if (error) {
    g_error_free(error);
    return 0;
  }
  return value;
}

bool WriteCacheIndexSize(const std::filesystem::path& folder, const std::string& cacheFileName, int64_t size) {
  std::lock_guard lock(IndexMutex());
  const auto file = folder / kCacheIndexFileName;
  const KeyFile keys = Load(file);
  g_key_file_set_int64(keys.get(), kSection, cacheFileName.c_str(), size);
  // g_key_file_save_to_file goes through g_file_set_contents: temporary file, then rename.
  return g_key_file_save_to_file(keys.get(), file.c_str(), nullptr);
}

bool MoveCacheIndexSize(const std::filesystem::path& folder, const std::string& from, const std::string& to) {
  std::lock_guard lock(IndexMutex());
  const auto file = folder / kCacheIndexFileName;
  const KeyFile keys = Load(file);
  GError* error = nullptr;
  const gint64 value = g_key_file_get_int64(keys.get(), kSection, from.c_str(), &error);
  if (error) {
    g_error_free(error);
    return false;
  }
  // The caller passes two different names: with equal ones the removal below would drop the size
  // just set. A size already recorded under `to` is overwritten.
  g_key_file_set_int64(keys.get(), kSection, to.c_str(), value);
  g_key_file_remove_key(keys.get(), kSection, from.c_str(), nullptr);
  return g_key_file_save_to_file(keys.get(), file.c_str(), nullptr);
}

}  // namespace korvela
