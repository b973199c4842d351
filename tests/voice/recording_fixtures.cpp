#include "recording_fixtures.h"

#include <cstdlib>
#include <vector>

namespace korvela::test {
namespace {

// Single-quoted for the shell; fixtures' texts hold no single quote of their own.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

bool MakeRecording(const std::filesystem::path& file, double seconds, int hz, const RecordingTags& tags) {
  std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i " +
                        Quoted("sine=frequency=" + std::to_string(hz) + ":duration=" + std::to_string(seconds)) +
                        " -ac 2 -c:a libopus -b:a 64k";
  const std::vector<std::pair<const char*, const std::string*>> named{
      {"TITLE", &tags.title}, {"ARTIST", &tags.artist}, {"PERFORMER", &tags.performer}, {"DATE", &tags.date}};
  for (const auto& [key, value] : named)
    if (!value->empty()) command += " -metadata " + Quoted(std::string(key) + "=" + *value);
  command += " " + Quoted(file.string());
  return std::system(command.c_str()) == 0 && std::filesystem::exists(file);
}

}  // namespace korvela::test
