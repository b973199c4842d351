/*
 * Builds the names, dates and folder a recording is stored under. The title and performer are
 * cleaned first, so that the finished name is one valid path component.
 */
#include "voice/recording_file.h"

#include <glib.h>

#include <cstdlib>

namespace korvela {
namespace {

// Room for the date, the dashes and ".ogg" within the 255 bytes of a file name.
constexpr size_t kNamePartBytes = 100;

// The bytes are read unsigned, so those of a multi-byte character (0x80 and up) pass the control
// test untouched.
std::string CleanPart(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += (c < 0x20 || c == 0x7f || c == '/') ? ' ' : static_cast<char>(c);
  // Not valid UTF-8 as it stands: kept readable, never a broken name.
  if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) {
    gchar* valid = g_utf8_make_valid(out.data(), static_cast<gssize>(out.size()));
    out = valid;
    g_free(valid);
  }
  const size_t begin = out.find_first_not_of(' ');
  if (begin == std::string::npos) return {};
  out = out.substr(begin, out.find_last_not_of(' ') - begin + 1);
  if (out == "." || out == "..") return {};
  // The cut comes after the UTF-8 repair, which can lengthen the text. Looking back from byte 101
  // finds the last character starting at or before byte 100: 150 ASCII letters become 100, and a
  // character straddling the limit is dropped whole.
  if (out.size() > kNamePartBytes) {
    const gchar* end = g_utf8_find_prev_char(out.data(), out.data() + kNamePartBytes + 1);
    out.resize(end != nullptr ? static_cast<size_t>(end - out.data()) : 0);
  }
  return out;
}

std::string LocalTime(std::time_t at, const char* format) {
  std::tm tm{};
  localtime_r(&at, &tm);
  char text[32];
  std::strftime(text, sizeof text, format, &tm);
  return text;
}

}  // namespace

std::filesystem::path RecordingsFolder() {
  const char* music = g_get_user_special_dir(G_USER_DIRECTORY_MUSIC);
  if (music != nullptr && *music != '\0') return std::filesystem::path(music) / "Korvela";
  return std::filesystem::path(g_get_home_dir()) / "Music" / "Korvela";
}

std::string RecordingDate(std::time_t at) { return LocalTime(at, "%Y-%m-%dT%H:%M:%S"); }

std::string RecordingFileName(const TRecordingInfo& info, std::time_t at) {
  std::string name = LocalTime(at, "%Y-%m-%d %H.%M.%S");
  const std::string title = CleanPart(info.title);
  const std::string performer = CleanPart(info.performer);
  name += " \u2013 " + (title.empty() ? std::string("Korvela") : title);
  if (!performer.empty()) name += " \u2013 " + performer;
  return name + ".ogg";
}

}  // namespace korvela
