#include "shell/recording_links.h"

#include <filesystem>

#include "bridge/ui_recordings.h"
#include "player/inet_player.h"
#include "voice/recordings.h"
#include "voice/voice.h"

namespace korvela {

void LinkRecordingEvents(TRecordings& recordings, TInetPlayer& player, TVoice* voice) {
  recordings.OnChanged = [&recordings] { TUIRecordings::Update(recordings.ListJson()); };
  // Pages know a recording by its file name only, never by its path.
  player.OnRecordingFileChanged = [](const std::string& path) {
    TUIRecordings::SetPlaying(path.empty() ? std::string() : std::filesystem::path(path).filename().string());
  };
  // The list marks the one being written while its song is sung.
  if (voice != nullptr) {
    voice->OnRecordingFileChanged = [&recordings](const std::string& name) { recordings.SetBeingRecorded(name); };
  }
}

}  // namespace korvela
