#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace korvela {

// What a recording is of: the song and who sang it.
struct TRecordingInfo {
  std::string title;      // the song's name
  std::string singer;     // the song's own artist
  std::string performer;  // who sang it here ("" when nobody is named)
};

// Where recordings are kept: "Korvela" in the user's music folder
// ($XDG_MUSIC_DIR, ~/Music without one). Not created here.
std::filesystem::path RecordingsFolder();

// "2027-01-05 20.14.03 – title – performer.ogg" (the performer part left out when
// nobody is named). Slashes and control characters in the names become spaces, so
// a song's name can never reach another folder; long names are cut on a character
// boundary to keep the name within what file systems take.
std::string RecordingFileName(const TRecordingInfo& info, std::time_t at);

// The tags written into the file (Vorbis comments in the Ogg Opus stream).
inline constexpr const char* kTagTitle = "TITLE";
inline constexpr const char* kTagSinger = "ARTIST";
inline constexpr const char* kTagPerformer = "PERFORMER";
inline constexpr const char* kTagDate = "DATE";  // local time, "2027-01-05T20:14:03"

std::string RecordingDate(std::time_t at);

}  // namespace korvela
