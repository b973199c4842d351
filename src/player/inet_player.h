#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/main_timer.h"
#include "player/ad_player.h"
#include "player/kx_player.h"
#include "player/prefetcher.h"
#include "service/protocol_records.h"
#include "state/module_parts.h"

namespace korvela {

class TTelnetDataDM;

// The player the program runs: before a song plays it asks the service for the
// song's address, shows the service's advertisements, and tells the service what
// it does (songs started and ended, property changes, queue changes, errors).
// Main thread only.
class TInetPlayer : public TKxPlayer, public INetPlayer {
 public:
  static constexpr uint32_t kPrepareWaitMs = 5000;
  static constexpr uint32_t kPrepareCheckMs = 100;

  TInetPlayer(const std::string& dataFile, const std::string& settingFile, TTelnetDataDM& telnet,
              TPlayerParts parts = {});
  ~TInetPlayer() override;

  void TurnPlay() override;
  void TurnSequency() override;
  void TurnVoice() override;
  void TurnMute() override;
  bool OrdersAdd(const std::string& json) override;
  bool OrdersDelete(const std::string& ids) override;
  bool OrdersClear() override;
  bool OrdersMove(int32_t orderId, TMoveDirection direction) override;
  bool OrdersJump(int32_t orderId, int32_t newIndex) override;

  // What the service reads.
  int32_t PlaySeconds() const override { return TKxPlayer::PlaySeconds(); }
  TTrafficInfo CacheTraffic() override;
  const std::map<int32_t, std::string>& Properties() override;
  void SetRatedCacheSpeed(int32_t speed) override { TKxPlayer::SetRatedCacheSpeed(speed); }
  const std::string& CacheDir() const override { return TKxPlayer::CacheDir(); }

  int32_t Rights() const { return FRights; }
  bool HasCompletedAD() const { return FHasCompletedAD; }
  int32_t PlayCount() const { return FPlayCount; }
  const TAdSetting& ADSetting() const { return FADSetting; }
  TADPlayer& ADPlayer() { return *FADPlayer; }
  // An order start is waiting for the service connection to be prepared.
  bool WaitingForConnection() const { return FPrepareTimer.Enabled(); }

  TADPlayer::TADStartEvent OnADStart;
  std::function<void()> OnADEnd;

 protected:
  void StopOrder(TKxPlayOrder& order) override;
  void StartOrder(TKxPlayOrder& order) override;
  void DoCacheError(const std::string& source, int32_t errCode, const std::string& errDescription) override;
  void DoProgressTimer() override;
  void DoFileOpened() override;
  void DoFileClosed() override;
  void DoVolumeSet() override;
  void DoHostLost() override;
  void DoPlayPause() override;
  void BeforeSongCache(const std::string& songNumber) override;
  void SelectedSongCached() override;
  void StartFailed(TStartFailure reason, int32_t errCode, const std::string& description) override;

 private:
  // The address the service gave for a song.
  void AfterGetSongAddr(const TSongAddrResult& result);
  void GetSongAddrFailed(int32_t code, const std::string& songNumber);
  // The selected order, when it is the one whose address was asked for as `songNumber`.
  TKxPlayOrder* OrderAskedFor(const std::string& songNumber);
  // One check of the wait for a prepared connection; false while it goes on.
  bool ContinueStart();
  void EndWait();
  // The base start, which also makes the order's file end due.
  void StartBase(TKxPlayOrder& order);
  // The order's file end is settled before its file closes: reported now when it
  // never opened, else by the close's answer.
  void SettleEnd();
  void ReportEnd(const std::string& songNumber, int32_t seconds);
  void TogglePlay();
  void ADStarted(const std::string& url, int32_t second, int32_t position, const std::string& size);
  void ADEnded();
  void ReportPlayer(int32_t propertyId, const std::string& value);
  void ReportOrders(int32_t action, const std::string& songNumbers);

  TTelnetDataDM& FTelnet;
  int32_t FRights = 0;
  bool FHasCompletedAD = false;
  int32_t FPlayCount = 0;
  TAdSetting FADSetting;
  std::unique_ptr<TADPlayer> FADPlayer;
  std::map<int32_t, std::string> FProperties;

  // The order start waiting for the connection: by id, since the order may go meanwhile.
  TMainTimer FPrepareTimer;
  int32_t FWaitOrderId = -1;
  uint32_t FWaitStart = 0;
  // The order whose song address is being asked for (-1: none), and its song.
  int32_t addrOrderId_ = -1;
  std::string addrSong_;
  // A toggle of play is to be told to the service when the host answers it.
  bool toggleReportDue_ = false;
  // The coming songs, fetched while the playing one needs the link no more.
  TPrefetcher prefetcher_;
  void PrefetchUpcoming();

  // The order whose file the last base start opened or is fetching (-1: none).
  int32_t FStartedOrderId = -1;
  // The file end owed to the service: the song of the last base start, armed once
  // its file opened; and the song whose close is still to be answered.
  std::string FEndSong;
  bool FEndArmed = false;
  std::string FClosingSong;
};

}  // namespace korvela
