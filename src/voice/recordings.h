#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "voice/recording_file.h"

typedef struct _GFileMonitor GFileMonitor;

namespace korvela {

// One recording as the list shows it.
struct TRecording {
  std::string fileName;   // the plain name in the recordings folder: how pages name it
  std::string title;      // the song
  std::string singer;     // the song's own artist
  std::string performer;  // who sang it here ("" when nobody is named)
  std::string date;       // local time, "2027-01-05T20:14:03"
  int64_t lengthMs = 0;   // 0 when it cannot be read (yet)

  bool operator==(const TRecording&) const = default;
};

// The recordings of one folder (the user's RecordingsFolder() in the program):
// listed newest first from their tags, kept current while the folder changes,
// deleted and shown in the file manager one at a time. Pages name a recording
// only by its file name; every operation takes nothing but a plain name of an
// ".ogg" file directly in the folder. Main thread only.
class TRecordings {
 public:
  explicit TRecordings(std::filesystem::path folder = RecordingsFolder());
  ~TRecordings();
  TRecordings(const TRecordings&) = delete;
  TRecordings& operator=(const TRecordings&) = delete;

  const std::filesystem::path& Folder() const { return folder_; }

  // The list as last read, read first when it never was.
  const std::vector<TRecording>& List();
  // Reads the folder again now; true when the list changed.
  bool Refresh();
  // [{"file","title","singer","performer","date","length"}...], newest first.
  std::string ListJson();

  // The recording's path, when `name` is the plain name of a regular ".ogg" file
  // directly in the folder (no folders, no "..", no symbolic link); else nothing.
  std::optional<std::filesystem::path> PathOf(const std::string& name) const;
  // Deletes one recording; false, touching nothing, for a name PathOf refuses.
  bool Delete(const std::string& name);
  // Shows one recording selected in the desktop's file manager (FileManager1 over
  // D-Bus), or opens the folder with its default program where no file manager
  // answers. False for a name PathOf refuses; what the desktop does is not waited for.
  bool Reveal(const std::string& name);

  // The list changed by itself (a recording appeared, grew, went).
  std::function<void()> OnChanged;
  // The recording being written now ("" for none): the list marks it, and tells.
  void SetBeingRecorded(const std::string& fileName);

 private:
  struct TSeen {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    TRecording recording;
  };
  TRecording Read(const std::filesystem::path& path) const;
  void WatchFolder();
  void FolderChanged();
  static int RefreshDue(void* self);
  static void OpenFolderWithDefault(const std::string& folderUri);

  std::filesystem::path folder_;
  std::string beingRecorded_;
  bool listed_ = false;
  std::vector<TRecording> list_;
  // What was read of each file, kept while its size and time stay the same.
  std::map<std::string, TSeen> seen_;
  GFileMonitor* monitor_ = nullptr;
  unsigned refreshSource_ = 0;
};

// The song, performer and date a recording's file name tells (its tags' stand-in):
// "2027-01-05 20.14.03 – title – performer.ogg". Nothing when it is not such a name.
std::optional<TRecording> RecordingFromFileName(const std::string& fileName);

}  // namespace korvela
