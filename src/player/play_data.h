#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "player/inet_player.h"
#include "player/second_screen.h"

namespace korvela {

class TMainDataDM;
class TTelnetDataDM;

// The player's data module: owns the networked player on the play database,
// registers it with the application state and the service connection, and passes
// run-time changes of the full-screen settings on to it. Lives on the main thread
// for the whole run; reachable through PlayDataDM().
class TPlayDataDM {
 public:
  TPlayDataDM(TMainDataDM& mainData, TTelnetDataDM& telnet, TPlayerParts parts = {},
              const std::string& dataFile = "ikx.dat");
  ~TPlayDataDM();
  TPlayDataDM(const TPlayDataDM&) = delete;
  TPlayDataDM& operator=(const TPlayDataDM&) = delete;

  TInetPlayer& Player() { return *FPlayer; }
  TKxPlayOrderList& PlayOrders() { return FPlayer->PlayOrders(); }
  TKxPlayHistoryList& PlayHistories() { return FPlayer->PlayHistories(); }

  // The video on a second monitor (the shell makes its window); its projection
  // changes reach OnProjectionChanged. Without one, the video has no second screen.
  void SetSecondScreen(std::unique_ptr<TSecondScreen> secondScreen);
  TSecondScreen* SecondScreen() const { return FSecondScreen.get(); }
  // 1 when the second-screen window shows, else 0.
  int32_t OpenSubVideo();
  // 1 when the window existed and was closed, else 0.
  int32_t CloseSubVideo();

  // 1: the video is shown on a second monitor, 0: its window was closed while two
  // monitors exist, -1: there is one monitor.
  std::function<void(int32_t status)> OnProjectionChanged;
  // Tells OnProjectionChanged the current status again, for a page that loaded
  // after the second screen opened; nothing without a second screen.
  void RetellProjection();

 private:
  void PlayerSettingChanged(const std::string& keyName, const std::string& keyValue);

  TMainDataDM& FMainData;
  TTelnetDataDM& FTelnet;
  std::unique_ptr<TInetPlayer> FPlayer;
  std::unique_ptr<TSecondScreen> FSecondScreen;
};

// The one player data module of the process; null before it is made and after it is freed.
TPlayDataDM* PlayDataDM();

}  // namespace korvela
