#include "shell/recording_links.h"

#include <filesystem>

#include "bridge/ui_recordings.h"
#include "player/inet_player.h"
#include "voice/recordings.h"

namespace korvela {

void LinkRecordingEvents(TRecordings& recordings, TInetPlayer& player) {
  recordings.OnChanged = [&recordings] { TUIRecordings::Update(recordings.ListJson()); };
  // Pages know a recording by its file name only, never by its path.
  player.OnRecordingFileChanged = [](const std::string& path) {
    TUIRecordings::SetPlaying(path.empty() ? std::string() : std::filesystem::path(path).filename().string());
  };
}

}  // namespace korvela
