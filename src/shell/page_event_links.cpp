/*
 * Fills the handler slots of the state, the service connection, the player, its lists and the
 * voice with small lambdas that pass each report on to the page objects. Page scripts leave
 * through the one runner set first, which hands them to the main window of that moment. The
 * queue's handlers tell the page first and the guest server after it. RunKorvela calls this before
 * it creates the main window, and later wraps the player's state handler in its own; linking again
 * after that would overwrite the wrapper.
 */
#include "shell/page_event_links.h"

#include "bridge/ui_application.h"
#include "bridge/ui_play_histories.h"
#include "bridge/ui_play_orders.h"
#include "bridge/ui_player.h"
#include "voice/voice.h"
#include "guests/guest_server.h"
#include "player/play_data.h"
#include "service/telnet_data.h"
#include "shell/main_form.h"
#include "state/main_data.h"

namespace korvela {

// Assigning a slot replaces the handler it held. The guest server and the voice are held as plain
// pointers and not owned; either may be null.
void LinkPageEvents(TMainDataDM& mainData, TTelnetDataDM& telnet, TPlayDataDM& playData, TGuestServer* guests,
                    TVoice* voice) {
  // The window is looked up at each line: the modules outlive it.
  TUIWebMain::SetScriptRunner([](const std::string& script) {
    if (TMainForm* main = MainForm()) main->ExecuteScript(script);
  });

  telnet.OnTelnetHint = [](const std::string& text) { TUIApplication::ShowTelnet(text); };
  telnet.SuccessedPrepare = [] { TUIApplication::Initialize(); };
  telnet.AfterLogIn = [](const TLoginResult& result) { TUIApplication::UpdateLogin(result); };
  telnet.AfterGetMyInfo = [](const TKxUser& user) { TUIApplication::UpdateMyInfo(user); };
  // UpdateApp ignores a notice with a zero ReleaseDate or an empty PackageId and does its file
  // reading on a thread of its own, so this handler returns quickly.
  telnet.ReceivedUpdateCommand = [](const TUpdateResult& info) {
    if (TMainForm* main = MainForm()) main->UpdateApp(info);
  };
  // The connection is captured because DoForcedOffline stops the very one that reported the
  // command. The play data is looked up only when the command comes, and may be null.
  telnet.ReceivedOfflineCommand = [&telnet] {
    if (TMainForm* main = MainForm()) main->DoForcedOffline(telnet, PlayDataDM());
  };

  mainData.OnMyVipChanged = [](const TKxVip& vip) { TUIApplication::UpdateVip(vip); };
  mainData.OnMyMailChanged = [](int32_t newMail) { TUIApplication::UpdateMail(newMail); };

  TKxPlayOrderList& orders = playData.PlayOrders();
  // Copied by value into each queue handler: they run long after this function has returned, when
  // a reference to this local would dangle.
  const auto toGuests = [guests] {
    if (guests != nullptr) guests->QueueChanged();
  };
  orders.AfterListBatchAdd = [toGuests](const std::vector<const TKxPlayOrder*>& added) {
    TUIPlayOrders::Add(added);
    toGuests();
  };
  orders.AfterListBatchDelete = [toGuests](const std::vector<int32_t>& ids) {
    TUIPlayOrders::Delete(ids);
    toGuests();
  };
  orders.AfterPlayed = [toGuests](int32_t orderId, const std::string& songNumber) {
    TUIPlayOrders::Delete(orderId, songNumber);
    toGuests();
  };
  orders.AfterListClear = [toGuests] {
    TUIPlayOrders::Clear();
    toGuests();
  };
  orders.AfterListMove = [toGuests](const int32_t& orderId, int newIndex) {
    TUIPlayOrders::Move(orderId, newIndex);
    toGuests();
  };
  orders.OnSelectChanged = [toGuests](int32_t orderId, const std::string& songNumber) {
    TUIPlayOrders::SetDoing(orderId, songNumber);
    toGuests();
  };
  orders.OnSequencyChanged = [](TPlaySequency sequency) { TUIPlayer::SetSequency(sequency); };
  // The guest server gets the two titles themselves here, not the general QueueChanged.
  orders.OnAnnouncementChanged = [guests](const TPlayTitle& nowPlay, const TPlayTitle& nextPlay) {
    TUIPlayer::SetAnnouncement(nowPlay, nextPlay);
    if (guests != nullptr) guests->SetAnnouncement(nowPlay, nextPlay);
  };

  TKxPlayHistoryList& histories = playData.PlayHistories();
  histories.AfterListAdd = [](const TKxPlayHistory& added, auto&) { TUIPlayHistories::Add(added); };
  histories.AfterListClear = [] { TUIPlayHistories::Clear(); };

  TInetPlayer& player = playData.Player();
  // The voice hears of psPaused as true and of any other state but psClosed as false; a close
  // reaches it through OnSongClosed instead.
  player.OnStateChanged = [voice](int32_t state) {
    TUIPlayer::SetState(state);
    if (voice != nullptr && state != psClosed) voice->SongPaused(state == psPaused);
  };
  player.OnVolumeChanged = [](int32_t volume) { TUIPlayer::SetVolume(volume); };
  player.OnVoiceChanged = [](bool withVoice) { TUIPlayer::SetVoice(withVoice); };
  player.OnMuteChanged = [](bool mute) { TUIPlayer::SetMute(mute); };
  player.OnTransposeChanged = [](int32_t semitones) { TUIPlayer::SetTranspose(semitones); };
  player.OnTempoChanged = [](int32_t percent) { TUIPlayer::SetTempo(percent); };
  player.OnTitleChanged = [](const std::string& title, const std::string& subTitle) {
    TUIPlayer::SetTitle(title, subTitle);
  };
  player.OnDurationChanged = [](int32_t duration) { TUIPlayer::SetDuration(duration); };
  player.OnProgressChanged = [](int32_t progress) { TUIPlayer::SetProgress(progress); };
  player.OnCacheSegmentCompleted = [](int64_t cachedSize, int64_t fileSize) {
    TUIPlayer::SetCache(cachedSize, fileSize);
  };
  player.OnIdleChanged = [](bool idle) { TUIPlayer::SetViewer(idle); };
  player.OnCacheReadyWorking = [](double percent, double speed) { TUIPlayer::SetReady(percent, speed); };
  player.OnCacheWaitWorking = [](double percent, double speed) { TUIPlayer::SetWait(percent, speed); };
  player.OnError = [](int32_t code, const std::string& description) { TUIPlayer::SetError(code, description); };
  player.OnADStart = [](const std::string& url, int32_t second, int32_t position, const std::string& size) {
    TUIPlayer::SetAD(url, second, position, size);
  };
  player.OnADEnd = [] { TUIPlayer::HideAD(); };
  // The second screen can open before the page has loaded, so RunKorvela also has the projection
  // told again after every page load.
  playData.OnProjectionChanged = [](int32_t status) { TUIPlayer::SetProjection(status); };

  if (voice != nullptr) {
    voice->OnMicChanged = [](bool on) { TUIPlayer::SetMic(on); };
    voice->OnLevel = [](int level) { TUIPlayer::SetMicLevel(level); };
    voice->OnNotice = [](const std::string& kind, const std::string& detail) { TUIPlayer::SetMicNotice(kind, detail); };
    // A device change travels as a notice of a fixed kind with no detail.
    voice->OnInputDevicesChanged = [] { TUIPlayer::SetMicNotice("inputDevicesChanged", ""); };
    voice->OnRecordChanged = [](bool on, bool recording) { TUIPlayer::SetRecording(on, recording); };
    // Each song of the queue is a performance the voice may record.
    player.OnSongOpened = [voice, &orders] {
      // Capturing `orders` by reference binds to the play data's list itself, not to the local
      // name. With no order selected the voice is not told of a start.
      const TKxPlayOrder* order = orders.SelectedItem();
      if (order == nullptr) return;
      voice->SongStarted({order->Song().SongName, order->Song().SingerName, order->Performer});
    };
    // Runs for every close, so SongEnded can come without a SongStarted before it.
    player.OnSongClosed = [voice](bool reachedEnd) { voice->SongEnded(reachedEnd); };
  }
}

}  // namespace korvela
