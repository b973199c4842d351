/*
 * Keeps the update's progress in a key file through GLib's GKeyFile. Each read loads the file
 * anew, and each write loads it, changes one key and puts the whole file back, so the object holds
 * no values and the other keys are kept. Two writes in a row are therefore two separate
 * replacements of the file.
 */
#include "update/update_ini.h"

#include <glib.h>

#include <memory>

#include "platform/replace_file.h"
#include "update/text_list.h"

namespace korvela {
namespace {

constexpr const char* kSection = "Update";

using KeyFilePtr = std::unique_ptr<GKeyFile, decltype(&g_key_file_free)>;

// The load result is ignored on purpose of the callers: a missing file gives an empty key set, so
// reads find nothing and a write creates the file. KEEP_COMMENTS carries the file's comments into
// the next Save.
KeyFilePtr Load(const std::filesystem::path& file) {
  KeyFilePtr keys(g_key_file_new(), g_key_file_free);
  g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
  return keys;
}

bool Save(GKeyFile* keys, const std::filesystem::path& file) {
  gsize length = 0;
  std::unique_ptr<gchar, decltype(&g_free)> data(g_key_file_to_data(keys, &length, nullptr), g_free);
  return data && WriteFileAtomically(file, std::string_view(data.get(), length));
}

}  // namespace

int32_t TUpdateIni::ReadState() const {
  KeyFilePtr keys = Load(file_);
  GError* error = nullptr;
  const gint value = g_key_file_get_integer(keys.get(), kSection, "State", &error);
  // A missing key and a value that is no integer both set error, which has to be freed here.
  if (error != nullptr) {
    g_error_free(error);
    return 0;
  }
  return value;
}

bool TUpdateIni::WriteState(int32_t state) {
  KeyFilePtr keys = Load(file_);
  g_key_file_set_integer(keys.get(), kSection, "State", state);
  return Save(keys.get(), file_);
}

// GLib undoes the escapes that g_key_file_set_string wrote, so reads and writes must stay a pair.
std::optional<std::string> TUpdateIni::ReadString(const char* key) const {
  KeyFilePtr keys = Load(file_);
  gchar* value = g_key_file_get_string(keys.get(), kSection, key, nullptr);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  g_free(value);
  return text;
}

bool TUpdateIni::WriteString(const char* key, const std::string& value) {
  KeyFilePtr keys = Load(file_);
  g_key_file_set_string(keys.get(), kSection, key, value.c_str());
  return Save(keys.get(), file_);
}

std::string TUpdateIni::ReadInfoFile() const { return ReadString("InfoFile").value_or(""); }

bool TUpdateIni::WriteInfoFile(const std::string& name) { return WriteString("InfoFile", name); }

std::vector<std::string> TUpdateIni::ReadUrls() const { return SplitList(ReadString("Urls").value_or("")); }

bool TUpdateIni::WriteUrls(const std::vector<std::string>& urls) { return WriteString("Urls", JoinList(urls)); }

}  // namespace korvela
