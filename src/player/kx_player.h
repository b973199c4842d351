#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/input_idle.h"
#include "platform/timer_thread.h"
#include "player/cache_folders.h"
#include "player/kk_player.h"
#include "player/player_setting.h"
#include "queue/play_history_list.h"
#include "queue/play_order_list.h"

namespace korvela {

class TDownTask;

// What a player is built on besides its files; empty members take the program's own.
struct TPlayerParts {
  std::filesystem::path hostEndpoint;     // default: the media host's endpoint
  TDriveAccess drives;                    // default: the system's drives
  std::shared_ptr<IInputIdle> inputIdle;  // default: none (no input is ever seen)
  std::function<uint32_t()> ticks;        // default: TickCount
};

using TCacheDirs = std::vector<std::string>;

// The media player joined with the play queue: settings read at start, volume
// steps, the start-up state, the full-screen viewer on idle input, the scene
// (home or KTV), the cache folders, the seconds played, and the play cycle that
// turns the selected order into a playing cache file. Main thread only.
class TKxPlayer : public TKxKKPlayer {
 public:
  static constexpr uint32_t kOrderIntervalMs = 2000;
  static constexpr uint32_t kCacheIntervalMs = 1000;
  static constexpr uint32_t kIdleIntervalMs = 300;
  // How far the download is kept ahead of playback when the service sets no rate.
  static constexpr int64_t kCacheLead = 8388608;
  // Tries of one order whose song could not be had before the queue moves past it,
  // and download errors of a start before that start counts as failed.
  static constexpr int kStartAttempts = 3;
  static constexpr int kDownloadErrorsPerStart = 3;
  static constexpr int32_t kSongEndSlackMs = 3000;

  TKxPlayer(const std::string& dataFile, const std::string& settingFile, TPlayerParts parts = {});
  ~TKxPlayer() override;

  // Once per run: the start settings go to the host and the order timer starts.
  void Initialize();
  // Tells a page that loaded later what the player is: volume, mute, voice, title,
  // length, position and state, through the same events, without changing any.
  void RetellState();
  void Finalize();

  void VolumeAdd();
  void VolumeDec();
  virtual void TurnVoice();
  virtual void TurnMute();
  virtual void TurnPlay();
  void TurnRecord() {}
  virtual void TurnSequency();
  void RePlay();
  void PlayPrevious();
  void PlayNext();
  void PlayAOrder(int32_t orderId);
  // The queue's operations; each gives back the queue's result. A text that is
  // not a JSON array adds nothing and gives false.
  virtual bool OrdersAdd(const std::string& json);
  virtual bool OrdersDelete(const std::string& ids);
  virtual bool OrdersClear();
  virtual bool OrdersMove(int32_t orderId, TMoveDirection direction);
  virtual bool OrdersJump(int32_t orderId, int32_t newIndex);

  // One full-screen setting changed at run time ("FscEnter", "FscExit", "FscWait").
  void SetFullScreen(const std::string& settingName, int32_t value);
  int32_t Scene() const { return FSetting->Scene; }
  void SetScene(int32_t value);
  // The page started the viewer itself.
  void StartIdle();

  // Why the selected order's latest start ended without its file playing.
  enum class TStartFailure { None, NoService, SongUnavailable, NoSoundOutput, HostLost };
  // The selected order is being started (connection, address, download, open):
  // the queue holds until its file opens or its start fails.
  bool StartPending() const { return startPending_; }
  TStartFailure LastStartFailure() const { return lastFailure_; }

  // The key of the song that plays (see SetTranspose), remembered for its song
  // number: when it plays again it starts in that key. Every other song starts in
  // its own key, and every song at its own speed.
  bool SetSongTranspose(int32_t semitones);

  int32_t RatedCacheSpeed() const { return FRatedCacheSpeed; }
  void SetRatedCacheSpeed(int32_t value);
  // Seconds played in this run: closed files plus the open one's position.
  int32_t PlaySeconds() const;

  const TKxPlayerSetting& Setting() const { return *FSetting; }
  TKxPlayOrderList& PlayOrders() { return *FPlayOrders; }
  TKxPlayHistoryList& PlayHistories() { return *FPlayHistories; }
  const TCacheDirs& CacheDirs() const { return FCacheDirs; }
  const std::string& CacheDir() const { return FCacheDir; }
  uint32_t LastIdleTime() const { return FLastIdleTime; }
  TDownTask* SelectedCache() const { return FSelectedCache; }
  bool OrderTimerEnabled() const { return FTmrOrder->Enabled(); }
  bool CacheTimerEnabled() const { return FTmrCache->Enabled(); }
  bool IdleTimerEnabled() const { return FTmrIdle->Enabled(); }

  std::function<void(const std::string& title, const std::string& subTitle)> OnTitleChanged;
  std::function<void(int32_t errCode, const std::string& description)> OnError;
  std::function<void(int64_t cachedSize, int64_t fileSize)> OnCacheSegmentCompleted;
  std::function<void(double percent, double speed)> OnCacheReadyWorking;
  std::function<void(double percent, double speed)> OnCacheWaitWorking;
  std::function<void(bool isIdle)> OnIdleChanged;
  // The selected order's song began to play, and its file closed: at its end
  // (`reachedEnd`), or left before it.
  std::function<void()> OnSongOpened;
  std::function<void(bool reachedEnd)> OnSongClosed;

  // A file of the user's own (a recording of a song sung here) played through the
  // media host, with the song's position, length, pause and seeking. A song that
  // plays or is starting stops and stays selected in the queue, not taken as
  // played: Play starts it again from its beginning. The queue starts nothing over
  // the file, and a queue that waited for songs goes on waiting once it ends. The
  // open may wait (up to 2 s, the main loop running) for the previous file's close;
  // an order started or stopped meanwhile wins. False when there is no such file,
  // or no host took it. Any start of an order ends it.
  bool PlayRecordingFile(const std::string& path, const std::string& title, const std::string& subTitle);
  // Closes the file PlayRecordingFile opened; false when none is open or opening.
  bool CloseRecordingFile();
  // That file ("" when none is open or opening).
  const std::string& RecordingFile() const { return recordingFile_; }
  // It began to open (its path), or ended ("").
  std::function<void(const std::string& path)> OnRecordingFileChanged;

 protected:
  virtual void StopOrder(TKxPlayOrder& order);
  virtual void StartOrder(TKxPlayOrder& order);
  virtual void DoCacheError(const std::string& source, int32_t errCode, const std::string& errDescription);

  void DoProgressTimer() override;
  void DoFileOpened() override;
  void DoOpenFailed(TOpenFailure why) override;
  void DoFileClosed() override;
  void DoHostLost() override;
  bool OpenStillWanted() override;
  void DoAudioTracksKnown() override;
  // The open that the host has just said yes to is the recording's.
  bool OpeningRecording() const { return !recordingFile_.empty() && FileName() == recordingFile_; }

  // A start of the selected order begins; it holds the queue until it settles.
  void BeginStart();
  // The selected order's start ended without a file playing: its download stops,
  // the page hears why, and the order timer decides later whether the same order
  // is tried again, the next one is tried, or the player waits for the user.
  virtual void StartFailed(TStartFailure reason, int32_t errCode, const std::string& description);
  // Starts the selected order again without selecting it anew.
  void RestartSelected();
  // The selected order's file is whole in the cache (its download is done).
  bool SelectedCacheComplete() const;
  // A song's file is about to be looked for in the cache and fetched for playing.
  virtual void BeforeSongCache(const std::string& songNumber) {}
  // The selected song's download finished and the file is whole: the link is free.
  virtual void SelectedSongCached() {}

  // Timer handlers.
  void DoOrderTimer();
  void DoCacheTimer();
  void DoIdleTimer();

  // The download events of the playing order.
  void CacheStarted();
  void CacheFinished(TDownTask* task);
  void CacheSegmentCompleted(int32_t segmentCount, int64_t workSize, int64_t fileSize);
  void CacheBaseSegmentWorking(double progress, double downSpeed);
  void ApplyRatedSpeed();

  // Removes the order's download events, closes its file and stops its download.
  void ReleaseOrder(TKxPlayOrder& order);
  void ShowTitle(const std::string& title, const std::string& subTitle);
  // The player is going: no event may reach anyone from here on.
  void Silence();
  bool Silenced() const { return FSilenced; }
  uint32_t Now() const;

  int32_t FRatedCacheSpeed = 0;
  TDownTask* FSelectedCache = nullptr;
  // Counts order starts and stops: a start that waited compares it to learn
  // whether another start or stop came meanwhile.
  uint64_t FOrderSerial = 0;

 private:
  TPlayerParts FParts;
  std::unique_ptr<TKxPlayerSetting> FSetting;
  std::unique_ptr<TKxPlayOrderList> FPlayOrders;
  std::unique_ptr<TKxPlayHistoryList> FPlayHistories;
  std::unique_ptr<TTimerThread> FTmrOrder;
  std::unique_ptr<TTimerThread> FTmrCache;
  std::unique_ptr<TTimerThread> FTmrIdle;
  TCacheDirs FCacheDirs;
  std::string FCacheDir;
  int32_t FPlaySeconds = 0;
  uint32_t FLastIdleTime = 0;
  bool FIdleTimeSet = false;
  uint64_t FOpeningSerial = 0;
  bool FSilenced = false;
  bool startPending_ = false;
  // What the page was last told of the song: its title and singer.
  std::string title_, subTitle_;
  // The selected order's file has opened since the order was selected.
  bool selectedOpened_ = false;
  bool songOpen_ = false;  // the open file is the selected order's song
  TStartFailure lastFailure_ = TStartFailure::None;
  // Starts of the selected order that failed, and failed starts in a row of any order.
  int startAttempts_ = 0;
  int failedInARow_ = 0;
  // Download errors of the selected order while nothing of it has opened.
  int downloadErrors_ = 0;
  // The complete file was offered to the host once more after a refusal.
  bool lastOpenTried_ = false;
  // The recording wanted (open or opening), and the one the host has open; they
  // differ while one recording gives way to another or to a song.
  std::string recordingFile_, openRecording_;
  // The order timer goes on after the recording: the queue was waiting for songs.
  bool resumeQueueAfterRecording_ = false;
  void EndRecording();
};

// Milliseconds as whole seconds, halves to the even second.
int32_t RoundSeconds(int32_t ms);

}  // namespace korvela
