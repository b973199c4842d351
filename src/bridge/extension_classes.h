#pragma once

#include <cstdint>
#include <string>

namespace korvela {

class TDownDataDM;
class TGuestServer;
class TInetPlayer;
class TMainDataDM;
class TPlayDataDM;
class TRecordings;
class TTelnetDataDM;
class TVoice;

// The data modules that the page calls reach (not owned; they outlive the handlers).
struct TPageModules {
  TMainDataDM& mainData;
  TTelnetDataDM& telnet;
  TPlayDataDM& playData;
  TDownDataDM& downData;
  TGuestServer* guests;               // song requests from phones; null where the program has none
  TVoice* voice = nullptr;            // the singer's microphone; null where the program has none
  TRecordings* recordings = nullptr;  // the user's recordings; null where the program has none
};

// The handlers behind the page objects. Each operation forwards to the module
// that owns the work and gives back that module's answer; the page-call table
// (page_handlers.cpp) reads the arguments and writes the results.

// Application: settings and state, the user's session at the service, the main window.
class TExtensionApplication {
 public:
  explicit TExtensionApplication(const TPageModules& modules);

  // The service's application addresses as one JSON object, UrlName -> UrlValue, in list order.
  std::string GetAppUrls() const;
  std::string GetAppKey() const;
  void StartLogin(const std::string& userName, const std::string& password);
  void StartLogout();
  void RefreshMyInfo();
  void AddCount(int32_t action, const std::string& objectId, const std::string& actResult);
  bool GetUsed(const std::string& objectId);
  bool SetUsed(const std::string& objectId);
  // Throws when the key names are not a JSON object.
  std::string GetSettings(const std::string& keyNames);
  bool SetSettings(const std::string& keyValues);
  int32_t GetState(const std::string& fieldName) const;
  // Through the main window; nothing happens while there is none.
  void Install();
  void Close();
  void Quit();
  // Song requests from phones: what the host's pages show of them (JSON), a new
  // pairing code, and the end of one phone's session.
  std::string GetGuestAccess();
  bool RenewGuestCode();
  bool RemoveGuest(int32_t guestId);

 private:
  TMainDataDM& FMainData;
  TTelnetDataDM& FTelnet;
  TGuestServer* FGuests;
};

// PlayOrders: the queue, changed through the player, which reports each change.
class TExtensionPlayOrders {
 public:
  explicit TExtensionPlayOrders(const TPageModules& modules);

  int32_t GetCount() const;
  std::string GetSongNos() const;
  std::string GetData(int32_t pageSize, int32_t pageNo) const;
  void Add(const std::string& json);
  void Delete(const std::string& ids);
  void Clear();
  // Direction: 0 first, 1 last, 2 up, 3 down; another value moves nothing.
  void Move(int32_t orderId, int32_t direction);
  void Jump(int32_t orderId, int32_t newIndex);
  // These two never fail toward the page: an error is dropped.
  void SetSequency(int32_t value);
  void Start(int32_t orderId);

 private:
  TPlayDataDM& FPlayData;
};

// PlayHistories: the songs played.
class TExtensionPlayHistories {
 public:
  explicit TExtensionPlayHistories(const TPageModules& modules);

  int32_t GetCount() const;
  std::string GetData(int32_t pageSize, int32_t pageNo) const;
  void Clear();

 private:
  TPlayDataDM& FPlayData;
};

// Player: the networked player and the second screen.
class TExtensionPlayer {
 public:
  explicit TExtensionPlayer(const TPageModules& modules);

  void Replay();
  void PlayNext();
  void PlayPrevious();
  void TurnPlay();
  void TurnSequency();
  void TurnVoice();
  void TurnMute();
  void VolumeAdd();
  void VolumeDec();
  void SetVolume(int32_t value);
  void SetProgress(int32_t value);
  // Opens (true) or closes the second-screen window: 1 when it shows, or existed
  // and was closed; else 0.
  int32_t SetSubVideo(bool enabled);
  std::string GetSoundCard() const;
  std::string GetCacheFolder() const;
  void SetSoundCard(const std::string& id);
  void SetMode(int32_t value);
  void StartIdle();
  // The text drawn over the video ("\n" between lines; "" removes it).
  void SetCaption(const std::string& text);
  // The key of the song that plays, in semitones (-6..6; remembered for the song),
  // and its speed in percent (70..130): false, and no change, outside the range.
  bool SetTranspose(int32_t semitones);
  int32_t GetTranspose() const;
  bool SetTempo(int32_t percent);
  int32_t GetTempo() const;
  // The microphone. Each setter answers false, changing nothing, for a value out of
  // range, an unknown echo or input, or a mic that could not be opened.
  bool SetMic(bool on);
  int32_t GetMic() const;
  bool SetMicVolume(int32_t volume);
  bool SetEcho(const std::string& preset, int32_t amount);
  bool SetMonitoring(bool on);
  bool SetInputDevice(const std::string& id);
  // {"device":"<chosen id>","inUse":"<id in use>","devices":[{"id","name"}...]}; "" is the system's default.
  std::string GetInputDevices() const;
  // {"on","volume","echo","amount","monitoring","device","record"}
  std::string GetMicSettings() const;
  // Recording of the song that plays (or the next), and whether each song starts with it.
  bool SetRecord(bool on);
  int32_t GetRecord() const;
  bool SetRecordByDefault(bool on);
  // The recordings, newest first: [{"file","title","singer","performer","date","length"}...]
  // ("[]" without any). The others name one by its file name and answer false, touching
  // nothing, for a name that is not one of the folder's recordings.
  std::string GetRecordings() const;
  bool DeleteRecording(const std::string& fileName);
  // Plays it through the media host in place of the queue's song (see PlayRecordingFile).
  bool PlayRecording(const std::string& fileName);
  bool RevealRecording(const std::string& fileName);
  // Closes the recording that plays; false when none does.
  bool CloseRecording();

 private:
  TInetPlayer& Player() const;
  TPlayDataDM& FPlayData;
  TVoice* FVoice;
  TRecordings* recordings_;
};

// DownOrders: the download orders waiting or running.
class TExtensionDownOrders {
 public:
  explicit TExtensionDownOrders(const TPageModules& modules);

  int32_t GetCount() const;
  std::string GetData(int32_t pageSize, int32_t pageNo) const;
  // True when at least one order started.
  bool StartAll();
  // Always false: stopping gives the page nothing to know.
  bool StopAll();
  // One order by its number; false when there is none (StartOrder: or it got no worker).
  bool StartOrder(const std::string& taskNumber);
  bool StopOrder(const std::string& taskNumber);
  bool DeleteOrder(const std::string& taskNumber);

 private:
  TDownDataDM& FDownData;
};

// DownHistories: the finished downloads.
class TExtensionDownHistories {
 public:
  explicit TExtensionDownHistories(const TPageModules& modules);

  int32_t GetCount() const;
  std::string GetData(int32_t pageSize, int32_t pageNo) const;

 private:
  TDownDataDM& FDownData;
};

}  // namespace korvela
