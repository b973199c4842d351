#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <string>
#include <vector>

namespace korvela::test {

// What a fixture recording's tags say; an empty member writes no tag.
struct RecordingTags {
  std::string title, artist, performer, date;
};

// An Ogg Opus file of `seconds` of a sine at `hz`, encoded by ffmpeg's libopus
// with the tags given, as the recorder writes them. False when ffmpeg failed.
bool MakeRecording(const std::filesystem::path& file, double seconds, int hz, const RecordingTags& tags);

// A file manager on a D-Bus session of the test's own (GTestDBus): it owns
// org.freedesktop.FileManager1 and hears which files ShowItems is asked to show.
class FakeFileManager {
 public:
  explicit FakeFileManager(GDBusConnection* bus);
  ~FakeFileManager();
  FakeFileManager(const FakeFileManager&) = delete;
  FakeFileManager& operator=(const FakeFileManager&) = delete;
  bool owned = false;
  std::vector<std::string> shown;

 private:
  GDBusConnection* bus_;
  GDBusNodeInfo* info_;
  guint object_ = 0, owner_ = 0;
};

}  // namespace korvela::test
