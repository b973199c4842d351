#pragma once

#include <mpv/client.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host_command.h"

namespace korvela::clipwell {

struct TEngineOptions {
  bool headless = false;  // no window, no sound device
  std::string pcmFifo;    // when set, audio goes as raw PCM into this pipe
  uint64_t windowId = 0;  // X11 window to draw into (0: none)
};

// One libmpv handle, kept for every file, driven by the host's commands. Answers
// (name, value) go to the answer handler, on the host's thread.
class TMediaEngine {
 public:
  using TAnswer = std::function<void(const std::string& name, const std::string& value)>;

  explicit TMediaEngine(TAnswer answer) : answer_(std::move(answer)) {}
  ~TMediaEngine();
  TMediaEngine(const TMediaEngine&) = delete;
  TMediaEngine& operator=(const TMediaEngine&) = delete;

  bool Start(const TEngineOptions& options);
  void Shutdown();
  // Readable when mpv has events for HandleEvents.
  int EventFd() const { return wakeRead_; }
  void HandleEvents();
  // How long the host's loop may sleep before CheckStall is due; -1: no limit.
  int StallCheckDueMs() const;
  void CheckStall();
  void Execute(const THostCommand& command);

 private:
  void OpenFile(const std::string& path);
  void OnPlaybackRestart();
  void OnEndFile(const mpv_event_end_file& end);
  void OnStartFile(const mpv_event_start_file& start);
  void OnPausedForCache(bool paused);
  bool StillDownloading() const;
  void OnDeviceListChanged();
  bool SetCaption(const std::string& caption);
  // The audio filters for the channel and the key as they stand now.
  bool ApplyFilters();
  bool SetTranspose(int32_t semitones);
  bool SetTempo(int32_t percent);
  bool Flag(const char* name);
  void SetFlag(const char* name, bool value);
  int64_t Int(const char* name, int64_t fallback = 0);
  double Double(const char* name, double fallback = 0);
  std::string Text(const char* name);
  int32_t AudioTrackCount();
  int32_t PlayState();
  std::string MediaInfoJson();
  std::string SoundDevicesJson();
  void Answer(std::string_view name, const std::string& value) { answer_(std::string(name), value); }

  TAnswer answer_;
  TEngineOptions options_;
  mpv_handle* mpv_ = nullptr;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  int32_t volume_ = 100;
  // Kept from song to song until changed: the player sends the next song's values
  // before it opens the song.
  int32_t transpose_ = 0;      // semitones
  bool pitchInChain_ = false;  // the pitch shifter is in the song's filter chain
  int32_t tempo_ = 100;        // percent of the song's own speed
  int32_t channel_ = 0;        // 0: as the file has it; 1, 2: that channel on both speakers
  std::string soundDevices_;   // JSON, refreshed when mpv's list changes
  int64_t entry_ = -1;         // playlist entry of the file asked for last
  bool openPending_ = false;   // "openfile" not answered yet
  bool loaded_ = false;        // a file is open and answered
  // mpv drops "time-pos" as a file runs out, before its end is told: the
  // position then stays where the song was, not 0.
  double lastPosition_ = 0;
  bool stopPending_ = false;    // a "stop" waits for the file to end
  bool halted_ = false;         // held for lack of data until "restoreplay"
  bool resumeAtStart_ = false;  // the file asked for plays once it starts
  std::string growingPath_;     // the open file while its download is not complete
  // When mpv began waiting for data that is all there; unset when it is not waiting.
  std::optional<std::chrono::steady_clock::time_point> stallSince_;
};

}  // namespace korvela::clipwell
