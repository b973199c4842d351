#include "player/ad_player.h"

namespace korvela {

TADPlayer::~TADPlayer() {
  OnADStart = nullptr;
  OnADEnd = nullptr;
}

void TADPlayer::Start(const TAdSetting& setting) {
  if (FIsPlaying) return;
  FIsPlaying = true;
  FCount = 0;
  FWait = setting.Second;
  // A new count each time: the first tick one second after the start.
  FTmrAD = std::make_unique<TTimerThread>();
  FTmrAD->SetInterval(1000);
  FTmrAD->SetImmediately(false);
  FTmrAD->SetOnTimer([this] { Tick(); });
  FTmrAD->SetEnabled(true);
  if (OnADStart) OnADStart(setting.Url, setting.Second, setting.Position, setting.Size);
}

void TADPlayer::Tick() {
  ++FCount;
  if (FCount >= FWait) Stop();
}

void TADPlayer::Stop() {
  if (!FIsPlaying) return;
  if (OnADEnd) OnADEnd();
  // Also from inside Tick: a timer may end itself from its own handler.
  FTmrAD.reset();
  FIsPlaying = false;
}

}  // namespace korvela
