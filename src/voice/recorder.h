#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "voice/recording_file.h"

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;

namespace korvela {

// Where a recording's sound comes from.
struct TRecordingSources {
  // What the room hears: the monitor of the output the song plays on (the song with
  // its key and tempo, and the voice when the program plays it).
  std::string room = "@DEFAULT_MONITOR@";
  // The microphone to mix in when the program does not play the voice itself (a
  // mixer does): "" for none, "@DEFAULT_SOURCE@" for the system's default input.
  std::string voice;
  double voiceVolume = 1.0;
};

// One performance written to an Ogg Opus file as it is sung:
//
//   pulsesrc (room) ------------------------------> audiomixer -> opusenc -> oggmux -> filesink
//   pulsesrc (voice, when mixed) -> volume -------^
//
// Ogg pages go out at least every 200 ms and the file is written unbuffered, so a
// crash or a kill leaves everything up to then playable. Both sources are stamped on
// the pipeline's one clock, so a mixed voice lands where it was sung.
//
// Threads: GStreamer runs it on its own threads; its errors come through a bus watch
// on the main context. Main thread only.
class TRecorder {
 public:
  TRecorder() = default;
  ~TRecorder();
  TRecorder(const TRecorder&) = delete;
  TRecorder& operator=(const TRecorder&) = delete;

  // Loads the plugins a recording needs, so the first one loses nothing to it.
  static void Prepare();

  // Starts writing `file` (its folder must exist). False when it cannot: `error` says why.
  bool Start(const std::filesystem::path& file, const TRecordingInfo& info, const TRecordingSources& sources,
             std::string& error);
  // A paused song leaves no silence in the file.
  void SetPaused(bool paused);
  // Ends the file and gives its name; `keep` false removes it.
  std::filesystem::path Stop(bool keep);

  bool Recording() const { return pipeline_ != nullptr; }
  const std::filesystem::path& File() const { return file_; }
  // Seconds in the file so far (the pipeline's running time).
  double Seconds() const;

  // The recording stopped on an error (a full disk, a source gone); the file keeps
  // what was written.
  std::function<void(const std::string& message)> OnError;

 private:
  static int BusMessage(GstBus* bus, GstMessage* message, void* self);
  void HandleMessage(GstMessage* message);
  void Teardown();

  GstElement* pipeline_ = nullptr;
  unsigned watch_ = 0;
  std::filesystem::path file_;
  bool paused_ = false;
};

}  // namespace korvela
