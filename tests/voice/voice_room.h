#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/sound_server.h"
#include "support/temp_dir.h"

namespace korvela {
class TVoiceEngine;
}

namespace korvela::test {

// A room on a sound server of the test's own: one 4-channel null sink "hub" whose
// front pair is the room's speakers (the sink "room") and whose rear-left channel is
// the microphone (the source "mic"). What the test plays into the hub's rear-left is
// sung into the mic; its rear-right carries the same sound as the test's reference,
// heard by nothing. Recording the hub's monitor gives the mic's input and the room's
// output on one clock.
class VoiceRoom {
 public:
  VoiceRoom();
  ~VoiceRoom();
  bool Ready() const { return ready_; }
  SoundServer& server() { return server_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

  // Adds an input named `name` (a source on the hub's rear-left); its module index.
  int AddMic(const std::string& name);

  bool StartListening(const std::filesystem::path& wav);  // records the hub: FL, FR, RL, RR
  // Plays a 4-channel WAV into the hub, channel for channel.
  pid_t StartSinging(const std::filesystem::path& wav);
  void StopListening() { server_.StopRecording(); }

 private:
  TempDir dir_;
  SoundServer server_;
  bool ready_ = false;
};

// A multichannel 16-bit WAV as float samples per channel.
struct Tracks {
  int rate = 48000;
  std::vector<std::vector<float>> channels;
  double Seconds() const { return channels.empty() ? 0 : static_cast<double>(channels[0].size()) / rate; }
};
bool WriteWav(const std::filesystem::path& file, const Tracks& tracks);
Tracks ReadTracks(const std::filesystem::path& file);

// A short click (a 3 ms burst of 2 kHz) at each of `times` seconds, in the channels
// named, in a 4-channel track of `seconds`.
Tracks Clicks(const std::vector<double>& times, double seconds, const std::vector<int>& inChannels);

// Seconds of each click's onset in `samples` at or after `from`, where it first rises
// above `level` after `quiet` seconds of less.
std::vector<double> Onsets(const std::vector<float>& samples, int rate, float level, double quiet = 0.15);
double Energy(const std::vector<float>& samples, int rate, double from, double to);

// Turns the mic on and waits until its pipeline delivers (slow under sanitizers).
bool MicRunning(TVoiceEngine& engine);

// The files of the recordings folder, sorted (their names begin with the time).
std::vector<std::filesystem::path> RecordingFiles();
// What ffprobe shows of `entries` ("format=duration", "stream_tags:format_tags").
std::string Probe(const std::filesystem::path& file, const std::string& entries);
// A recording's length as ffprobe reads it; -1 when it cannot.
double ProbedSeconds(const std::filesystem::path& file);

}  // namespace korvela::test
