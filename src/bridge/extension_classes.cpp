/*
 * Carries out the operations behind the page objects as thin wrappers that keep no data of their
 * own, only references and pointers to shared modules. A call goes straight to its module, and the
 * answer comes back unchanged or is turned into JSON, a flag or a 0/1 number. The queue, history
 * and player classes all work on one TPlayDataDM, and the two download classes on one TDownDataDM,
 * so a change made through one is visible through the others. Guests, voice and recordings may be
 * null, so each use tests the pointer first and falls back to a plain "no" or an empty answer.
 * Exceptions from the modules pass through, except in SetSequency and Start of the play orders.
 */
#include "bridge/extension_classes.h"

#include <vector>

#include "cache/down_data.h"
#include "guests/guest_access.h"
#include "guests/guest_server.h"
#include "player/play_data.h"
#include "service/protocol_records.h"
#include "service/telnet_data.h"
#include "state/json_text_writer.h"
#include "state/main_data.h"
#include "voice/recordings.h"
#include "voice/voice.h"

namespace korvela {

// ---- Application -------------------------------------------------------------

TExtensionApplication::TExtensionApplication(const TPageModules& modules)
    : FMainData(modules.mainData), FTelnet(modules.telnet), FGuests(modules.guests) {}

std::string TExtensionApplication::GetAppUrls() const { return ToJson(FTelnet.AppUrls()); }

std::string TExtensionApplication::GetAppKey() const { return FMainData.MyKey(); }

void TExtensionApplication::StartLogin(const std::string& userName, const std::string& password) {
  FTelnet.DoLogIn(userName, password);
}

void TExtensionApplication::StartLogout() { FTelnet.DoLogOut(true); }

void TExtensionApplication::RefreshMyInfo() { FTelnet.StartGetMyInfo(); }

void TExtensionApplication::AddCount(int32_t action, const std::string& objectId, const std::string& actResult) {
  FTelnet.NotifyAction(action, objectId, actResult, true);
}

bool TExtensionApplication::GetUsed(const std::string& objectId) { return FMainData.GetUsed(objectId); }

// The flag is fixed to true, so a page can set the mark through this call but has no way to pass
// false.
bool TExtensionApplication::SetUsed(const std::string& objectId) { return FMainData.SetUsed(objectId, true); }

std::string TExtensionApplication::GetSettings(const std::string& keyNames) {
  return FMainData.GetAppSettings(keyNames);
}

bool TExtensionApplication::SetSettings(const std::string& keyValues) { return FMainData.SetAppSettings(keyValues); }

int32_t TExtensionApplication::GetState(const std::string& fieldName) const { return FMainData.GetState(fieldName); }

void TExtensionApplication::Install() {
  // The window is asked for on each call instead of being kept, so one that appears or goes away
  // between two calls is noticed. Close and Quit do the same.
  if (IMainWindow* window = FMainData.MyWindow()) window->StartInstaller();
}

void TExtensionApplication::Close() {
  if (IMainWindow* window = FMainData.MyWindow()) window->Close();
}

void TExtensionApplication::Quit() {
  if (IMainWindow* window = FMainData.MyWindow()) window->QuitApplication();
}

// Without a guest server the fixed text stands in, so the page still gets an object with "running"
// and "error" to read and needs no separate case for a program that lacks the feature.
std::string TExtensionApplication::GetGuestAccess() {
  return FGuests != nullptr ? GuestAccessJson(*FGuests) : std::string(R"({"running":false,"error":""})");
}

// True means that a running server was asked for a new code. Renew reports nothing back, so the
// answer rests on the two tests before it; the null test must stay first because Running() is
// called through the pointer.
bool TExtensionApplication::RenewGuestCode() {
  if (FGuests == nullptr || !FGuests->Running()) return false;
  FGuests->Pairing().Renew();
  return true;
}

// The && stops at a null server, so RemoveGuest is reached only when there is one; otherwise the
// answer is false, as for a removal that did not happen.
bool TExtensionApplication::RemoveGuest(int32_t guestId) { return FGuests != nullptr && FGuests->RemoveGuest(guestId); }

// ---- PlayOrders --------------------------------------------------------------

TExtensionPlayOrders::TExtensionPlayOrders(const TPageModules& modules) : FPlayData(modules.playData) {}

// The three getters read the queue directly, while Add, Delete, Clear, Move, Jump and Start go
// through Player(). A new operation that alters the list belongs on the player's side, or its
// change goes unreported.
int32_t TExtensionPlayOrders::GetCount() const { return FPlayData.PlayOrders().Count(); }

std::string TExtensionPlayOrders::GetSongNos() const { return FPlayData.PlayOrders().SongNumbers(); }

std::string TExtensionPlayOrders::GetData(int32_t pageSize, int32_t pageNo) const {
  return FPlayData.PlayOrders().GetData(pageSize, pageNo);
}

void TExtensionPlayOrders::Add(const std::string& json) { FPlayData.Player().OrdersAdd(json); }

void TExtensionPlayOrders::Delete(const std::string& ids) { FPlayData.Player().OrdersDelete(ids); }

void TExtensionPlayOrders::Clear() { FPlayData.Player().OrdersClear(); }

// The number is cast without a range check, unlike in SetSequency, so the numeric values of
// TMoveDirection are part of what pages rely on: renumbering the enum would change what an
// existing page's 2 or 3 does.
void TExtensionPlayOrders::Move(int32_t orderId, int32_t direction) {
  FPlayData.Player().OrdersMove(orderId, static_cast<TMoveDirection>(direction));
}

void TExtensionPlayOrders::Jump(int32_t orderId, int32_t newIndex) { FPlayData.Player().OrdersJump(orderId, newIndex); }

// The bounds are the first and last modes, pmQueue and pmRotation, and both are accepted. A mode
// added beyond either end would be dropped here until the bounds are moved as well.
void TExtensionPlayOrders::SetSequency(int32_t value) {
  // A value outside the modes is as much an error as a failing setter; the page is not told.
  if (value < static_cast<int32_t>(TPlaySequency::pmQueue) || value > static_cast<int32_t>(TPlaySequency::pmRotation))
    return;
  // The setter can throw for a valid mode too; catching everything here keeps that from reaching
  // the caller.
  try {
    FPlayData.PlayOrders().SetSequency(static_cast<TPlaySequency>(value));
  } catch (...) {}
}

void TExtensionPlayOrders::Start(int32_t orderId) {
  try {
    FPlayData.Player().PlayAOrder(orderId);
  } catch (...) {
    // The page is not told; the order simply does not start.
  }
}

// ---- PlayHistories -----------------------------------------------------------

TExtensionPlayHistories::TExtensionPlayHistories(const TPageModules& modules) : FPlayData(modules.playData) {}

int32_t TExtensionPlayHistories::GetCount() const { return FPlayData.PlayHistories().Count(); }

std::string TExtensionPlayHistories::GetData(int32_t pageSize, int32_t pageNo) const {
  return FPlayData.PlayHistories().GetData(pageSize, pageNo);
}

void TExtensionPlayHistories::Clear() { FPlayData.PlayHistories().Clear(); }

// ---- Player ------------------------------------------------------------------

TExtensionPlayer::TExtensionPlayer(const TPageModules& modules)
    : FPlayData(modules.playData), FVoice(modules.voice), recordings_(modules.recordings) {}

// A const method can hand out a player that may be changed, because FPlayData is a reference and
// constness of the handler does not extend to what it refers to. That lets the const getters share
// this accessor with the setters.
TInetPlayer& TExtensionPlayer::Player() const { return FPlayData.Player(); }

void TExtensionPlayer::Replay() { Player().RePlay(); }
void TExtensionPlayer::PlayNext() { Player().PlayNext(); }
void TExtensionPlayer::PlayPrevious() { Player().PlayPrevious(); }
void TExtensionPlayer::TurnPlay() { Player().TurnPlay(); }
void TExtensionPlayer::TurnSequency() { Player().TurnSequency(); }
void TExtensionPlayer::TurnVoice() { Player().TurnVoice(); }
void TExtensionPlayer::TurnMute() { Player().TurnMute(); }
void TExtensionPlayer::VolumeAdd() { Player().VolumeAdd(); }
void TExtensionPlayer::VolumeDec() { Player().VolumeDec(); }
void TExtensionPlayer::SetVolume(int32_t value) { Player().SetVolume(value); }
void TExtensionPlayer::SetProgress(int32_t value) { Player().SetProgress(value); }

int32_t TExtensionPlayer::SetSubVideo(bool enabled) {
  return enabled ? FPlayData.OpenSubVideo() : FPlayData.CloseSubVideo();
}

std::string TExtensionPlayer::GetSoundCard() const { return Player().SongdDevices(); }
std::string TExtensionPlayer::GetCacheFolder() const { return Player().CacheDir(); }
// The player switches first, then the voice is told the same id so that it follows the song's
// output. If SetSoundDevice throws, the voice is not told and stays as it was.
void TExtensionPlayer::SetSoundCard(const std::string& id) {
  Player().SetSoundDevice(id);
  if (FVoice != nullptr) FVoice->FollowSongOutput(id);
}
void TExtensionPlayer::SetMode(int32_t value) { Player().SetScene(value); }
void TExtensionPlayer::StartIdle() { Player().StartIdle(); }
void TExtensionPlayer::SetCaption(const std::string& text) { Player().SetCaption(text); }
bool TExtensionPlayer::SetTranspose(int32_t semitones) { return Player().SetSongTranspose(semitones); }
int32_t TExtensionPlayer::GetTranspose() const { return Player().Transpose(); }
bool TExtensionPlayer::SetTempo(int32_t percent) { return Player().SetTempo(percent); }
int32_t TExtensionPlayer::GetTempo() const { return Player().Tempo(); }

// Three conditions in order: there is a voice, it accepted the request, and the microphone really
// is in the wanted state afterwards. For SetMic(true), an accepted request that leaves MicOn()
// false still answers false.
bool TExtensionPlayer::SetMic(bool on) { return FVoice != nullptr && FVoice->SetMic(on) && FVoice->MicOn() == on; }
// && binds tighter than ?:, so this reads as (voice present and mic on) ? 1 : 0; with no voice the
// answer is 0, the same as for a mic that is off.
int32_t TExtensionPlayer::GetMic() const { return FVoice != nullptr && FVoice->MicOn() ? 1 : 0; }
bool TExtensionPlayer::SetMicVolume(int32_t volume) { return FVoice != nullptr && FVoice->SetMicVolume(volume); }
bool TExtensionPlayer::SetEcho(const std::string& preset, int32_t amount) {
  return FVoice != nullptr && FVoice->SetEcho(preset, amount);
}
// SetMonitoring of the voice gives no result that is used here, so true only says that there was a
// voice to tell.
bool TExtensionPlayer::SetMonitoring(bool on) {
  if (FVoice == nullptr) return false;
  FVoice->SetMonitoring(on);
  return true;
}
bool TExtensionPlayer::SetInputDevice(const std::string& id) { return FVoice != nullptr && FVoice->SetInputDevice(id); }
// The state is read back after the request, so the answer tells whether recording now matches what
// was asked: asking for true while RecordOn() remains false gives false.
bool TExtensionPlayer::SetRecord(bool on) {
  if (FVoice == nullptr) return false;
  FVoice->SetRecord(on);
  return FVoice->RecordOn() == on;
}
int32_t TExtensionPlayer::GetRecord() const { return FVoice != nullptr && FVoice->RecordOn() ? 1 : 0; }
bool TExtensionPlayer::SetRecordByDefault(bool on) {
  if (FVoice == nullptr) return false;
  FVoice->SetRecordByDefault(on);
  return true;
}

// The chosen device and the one in use are separate fields because they can differ. With no voice
// both ids are empty and no device is listed, but the object keeps its three fields.
std::string TExtensionPlayer::GetInputDevices() const {
  std::vector<std::string> devices;
  if (FVoice != nullptr) {
    for (const TInputDevice& device : FVoice->InputDevices()) {
      // Each device is finished JSON text at this point, which is why the array is later added
      // with Raw; String would quote and escape it a second time.
      devices.push_back(JsonObjectWriter(JsonEscape::Plain).String("id", device.id).String("name", device.name).Text());
    }
  }
  return JsonObjectWriter(JsonEscape::Plain)
      .String("device", FVoice != nullptr ? FVoice->Settings().inputDevice : "")
      .String("inUse", FVoice != nullptr ? FVoice->InputInUse() : "")
      .Raw("devices", JsonArrayText(devices))
      .Text();
}

// Settings are taken once into s, so the fields drawn from it belong to one reading. Without a
// voice, s holds the defaults of TVoiceSettings, and "available" false is what tells the page that
// these are not a real microphone's values. "on" comes from MicOn(), the live state, not from the
// settings.
std::string TExtensionPlayer::GetMicSettings() const {
  const TVoiceSettings s = FVoice != nullptr ? FVoice->Settings() : TVoiceSettings{};
  return JsonObjectWriter(JsonEscape::Plain)
      .Boolean("on", FVoice != nullptr && FVoice->MicOn())
      .Integer("volume", s.micVolume)
      .String("echo", EchoPresetName(s.echo))
      .Integer("amount", s.echoAmount)
      .Boolean("monitoring", s.monitoring)
      .String("device", s.inputDevice)
      .Boolean("available", FVoice != nullptr)
      .Boolean("record", s.recordByDefault)
      .Text();
}

std::string TExtensionPlayer::GetRecordings() const {
  return recordings_ != nullptr ? recordings_->ListJson() : std::string("[]");
}

bool TExtensionPlayer::DeleteRecording(const std::string& fileName) {
  if (recordings_ == nullptr) return false;
  // PathOf gives no path for a name it does not accept; the close is then skipped and Delete alone
  // decides the answer. The comparison is by path text, which matches because PlayRecording hands
  // the player the same PathOf(...)->string().
  const auto path = recordings_->PathOf(fileName);
  // A recording that plays is closed first: its file goes.
  if (path && Player().RecordingFile() == path->string()) Player().CloseRecordingFile();
  return recordings_->Delete(fileName);
}

bool TExtensionPlayer::PlayRecording(const std::string& fileName) {
  if (recordings_ == nullptr) return false;
  const auto path = recordings_->PathOf(fileName);
  if (!path) return false;
  // The file name without its last extension is the fallback title: "my.song.mp4" would show as
  // "my.song". If the list has an entry for the file, its title and performer replace these;
  // otherwise the performer stays empty and the file is still played.
  std::string title = path->stem().string(), performer;
  for (const TRecording& r : recordings_->List()) {
    if (r.fileName == fileName) {
      title = r.title;
      performer = r.performer;
    }
  }
  return Player().PlayRecordingFile(path->string(), title, performer);
}

bool TExtensionPlayer::RevealRecording(const std::string& fileName) {
  return recordings_ != nullptr && recordings_->Reveal(fileName);
}

bool TExtensionPlayer::CloseRecording() { return Player().CloseRecordingFile(); }

// ---- DownOrders and DownHistories ----------------------------------------------

TExtensionDownOrders::TExtensionDownOrders(const TPageModules& modules) : FDownData(modules.downData) {}

// Page integers are int32_t, so the count is cast to that type here and in the histories'
// GetCount.
int32_t TExtensionDownOrders::GetCount() const { return static_cast<int32_t>(FDownData.Orders().Count()); }

std::string TExtensionDownOrders::GetData(int32_t pageSize, int32_t pageNo) const {
  return FDownData.Orders().GetData(pageSize, pageNo);
}

// The module answers with a number of orders, reduced here to yes or no: 3 started gives true, 0
// gives false.
bool TExtensionDownOrders::StartAll() { return FDownData.StartAll() > 0; }

bool TExtensionDownOrders::StopAll() {
  FDownData.StopAll();
  return false;
}

bool TExtensionDownOrders::StartOrder(const std::string& taskNumber) { return FDownData.StartOrder(taskNumber); }

bool TExtensionDownOrders::StopOrder(const std::string& taskNumber) { return FDownData.StopOrder(taskNumber); }

bool TExtensionDownOrders::DeleteOrder(const std::string& taskNumber) { return FDownData.DeleteOrder(taskNumber); }

TExtensionDownHistories::TExtensionDownHistories(const TPageModules& modules) : FDownData(modules.downData) {}

int32_t TExtensionDownHistories::GetCount() const { return static_cast<int32_t>(FDownData.Histories().Count()); }

std::string TExtensionDownHistories::GetData(int32_t pageSize, int32_t pageNo) const {
  return FDownData.Histories().GetData(pageSize, pageNo);
}

}  // namespace korvela
