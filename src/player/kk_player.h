#pragma once

#include <functional>

#include "player/pp_player.h"

namespace korvela {

// Adds switching between the vocal and the accompaniment: by audio track when
// the file has separate tracks, else by stereo channel. `VoiceChannel` says where
// the vocal is: 0 = track or channel 1, anything else = 2.
class TKxKKPlayer : public TKxPPPlayer {
 public:
  using TKxPPPlayer::TKxPPPlayer;

  bool WithVoice() const { return FWithVoice; }
  void SetWithVoice(bool value);
  int32_t VoiceChannel() const { return FVoiceChannel; }
  void SetVoiceChannel(int32_t value) { FVoiceChannel = value; }

  std::function<void(bool isVoice)> OnVoiceChanged;

 protected:
  void DoAudioTracksKnown() override;
  virtual void DoVoiceChanged(bool isVoice);
  void ApplyVoice(bool withVoice);

  bool FWithVoice = false;
  int32_t FVoiceChannel = 0;
};

}  // namespace korvela
