/*
 * Ties the player to the application state and the service connection for as long as the module
 * lives. The constructor makes the player and then registers it with both; the destructor undoes
 * this before freeing it. Setting changes come in through a callback on the main data, and
 * projection changes go out through the module's own event.
 */
#include "player/play_data.h"

#include "platform/int_text.h"
#include "service/telnet_data.h"
#include "state/main_data.h"
#include "state/setting_value.h"

namespace korvela {
namespace {
TPlayDataDM* thePlayData = nullptr;
}  // namespace

TPlayDataDM* PlayDataDM() { return thePlayData; }

TPlayDataDM::TPlayDataDM(TMainDataDM& mainData, TTelnetDataDM& telnet, TPlayerParts parts, const std::string& dataFile)
    : FMainData(mainData), FTelnet(telnet) {
  // The program's own settings store.
  FPlayer = std::make_unique<TInetPlayer>(dataFile, "", telnet, std::move(parts));
  FMainData.SetMyPlayer(FPlayer.get());
  FTelnet.SetPlayer(FPlayer.get());
  FMainData.OnPlayerSettingChanged = [this](const std::string& keyName, const std::string& keyValue) {
    PlayerSettingChanged(keyName, keyValue);
  };
  thePlayData = this;
}

TPlayDataDM::~TPlayDataDM() {
  if (thePlayData == this) thePlayData = nullptr;
  // FMainData and FTelnet outlive this object and hold its callback and raw player pointer, so
  // these are withdrawn before the player is freed.
  FMainData.OnPlayerSettingChanged = nullptr;
  FTelnet.SetPlayer(nullptr);
  FMainData.SetMyPlayer(nullptr);
  FPlayer.reset();
  FSecondScreen.reset();
}

void TPlayDataDM::SetSecondScreen(std::unique_ptr<TSecondScreen> secondScreen) {
  FSecondScreen = std::move(secondScreen);
  if (FSecondScreen)
    FSecondScreen->OnProjectionChanged = [this](int status) {
      // Looked up at each call, so OnProjectionChanged may be set or replaced after the second
      // screen was handed over.
      if (OnProjectionChanged) OnProjectionChanged(status);
    };
}

int32_t TPlayDataDM::OpenSubVideo() { return FSecondScreen ? FSecondScreen->OpenSubVideo() : 0; }

void TPlayDataDM::RetellProjection() {
  if (FSecondScreen && OnProjectionChanged) OnProjectionChanged(FSecondScreen->Projection());
}

int32_t TPlayDataDM::CloseSubVideo() { return FSecondScreen ? FSecondScreen->CloseSubVideo() : 0; }

void TPlayDataDM::PlayerSettingChanged(const std::string& keyName, const std::string& keyValue) {
  // Matches the letters anywhere in the key, with case: FscWait passes, VolumeMax does not. A
  // value that does not parse leaves the player as it was.
  if (keyName.find("Fsc") == std::string::npos) return;
  if (const auto value = ParseInt32(keyValue, TIntText::PlusAndBlanks)) FPlayer->SetFullScreen(keyName, *value);
}

}  // namespace korvela
