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

void TKxKKPlayer::DoFileOpened() {
  TKxPPPlayer::DoFileOpened();
  ApplyVoice(FWithVoice);
}

void TKxKKPlayer::DoVoiceChanged(bool isVoice) {
  if (OnVoiceChanged) OnVoiceChanged(isVoice);
}

}  // namespace korvela
