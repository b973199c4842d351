#pragma once

#include <filesystem>
#include <string>

namespace korvela::test {

// What a fixture recording's tags say; an empty member writes no tag.
struct RecordingTags {
  std::string title, artist, performer, date;
};

// An Ogg Opus file of `seconds` of a sine at `hz`, encoded by ffmpeg's libopus
// with the tags given, as the recorder writes them. False when ffmpeg failed.
bool MakeRecording(const std::filesystem::path& file, double seconds, int hz, const RecordingTags& tags);

}  // namespace korvela::test
