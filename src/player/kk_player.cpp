#include "player/kk_player.h"

namespace korvela {

void TKxKKPlayer::SetWithVoice(bool value) {
  if (value == FWithVoice && !FUpdating) return;
  FWithVoice = value;
  ApplyVoice(value);
  DoVoiceChanged(value);
}

void TKxKKPlayer::ApplyVoice(bool withVoice) {
  const int32_t n = (FVoiceChannel != 0 ? withVoice : !withVoice) ? 2 : 1;
  if (FAudioStreamCount <= 0) {
    SetAudioChannel(n);
  } else {
    SetAudioStreamIndex(n);
  }
}

// The vocal goes by track or by channel, which only the host's answer about the
// open file's tracks tells: it is applied when that answer comes, which may be
// after the open's own answer has been handled.
void TKxKKPlayer::DoAudioTracksKnown() {
  if (FileOpen()) ApplyVoice(FWithVoice);
}

void TKxKKPlayer::DoVoiceChanged(bool isVoice) {
  if (OnVoiceChanged) OnVoiceChanged(isVoice);
}

}  // namespace korvela
