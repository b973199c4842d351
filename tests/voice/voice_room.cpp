/*
 * Builds a private sound server's null sink, speakers and microphone for the voice tests, and
 * supplies the signal tools that measure what passes through them. A test writes clicks or a note
 * to a WAV, plays it into the hub, records the hub's monitor and reads that recording back as
 * float tracks. Onset times and energies taken from those tracks then give delays, silence and
 * echo tails. The sound server must be ready before a voice engine is used, because the
 * constructor points PULSE_SERVER at it for the whole process.
 */
#include "voice/voice_room.h"

#include <cstdio>

#include "platform/main_thread.h"
#include "voice/recording_file.h"
#include "voice/voice_engine.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>

namespace korvela::test {

// The socket path comes from dir_, which is declared before server_ and so already exists here. If
// the server never gets ready, ready_ stays false and the environment is left as it was.
VoiceRoom::VoiceRoom() : server_(dir_ / "pulse-native", true) {
  if (!server_.Ready(30000)) return;
  ::setenv("PULSE_SERVER", SoundServer::Address(dir_ / "pulse-native").c_str(), 1);
  const bool hub = server_.LoadModule(
                       "module-null-sink sink_name=hub rate=48000 channels=4 "
                       "channel_map=front-left,front-right,rear-left,rear-right") >= 0;
  // The hub must be loaded first, as it is the master here. With remix=no the front pair passes
  // straight through, so nothing played to the room leaks into the rear channels that carry the
  // mic and the reference.
  const bool room = server_.LoadModule(
                        "module-remap-sink sink_name=room master=hub channels=2 "
                        "master_channel_map=front-left,front-right channel_map=front-left,front-right remix=no") >= 0;
  const bool mic = AddMic("mic") >= 0;
  // The defaults are set only once all three modules have loaded; an engine with no device chosen
  // then lands on this room and mic.
  ready_ = hub && room && mic && server_.Pactl("set-default-sink room") && server_.Pactl("set-default-source mic");
}

VoiceRoom::~VoiceRoom() { ::unsetenv("PULSE_SERVER"); }

// Every mic added taps the same rear-left channel, so a test can switch inputs and still hear the
// same singing. A negative result means failure.
int VoiceRoom::AddMic(const std::string& name) {
  return server_.LoadModule("module-remap-source source_name=" + name +
                            " master=hub.monitor channels=1 master_channel_map=rear-left channel_map=mono remix=no");
}

bool VoiceRoom::StartListening(const std::filesystem::path& wav) {
  return server_.StartRecording(wav, "hub.monitor", "front-left,front-right,rear-left,rear-right");
}

pid_t VoiceRoom::StartSinging(const std::filesystem::path& wav) {
  return server_.StartPlaying(wav, "hub", "front-left,front-right,rear-left,rear-right");
}

// The first channel sets the frame count, so the others must be at least as long.
bool WriteWav(const std::filesystem::path& file, const Tracks& tracks) {
  const uint16_t channels = static_cast<uint16_t>(tracks.channels.size());
  const uint32_t frames = channels ? static_cast<uint32_t>(tracks.channels[0].size()) : 0;
  const uint32_t dataBytes = frames * channels * 2;
  std::ofstream out(file, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
  // for the data header make 36.
  u32(36 + dataBytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(channels);
  u32(static_cast<uint32_t>(tracks.rate));
  u32(static_cast<uint32_t>(tracks.rate) * channels * 2);
  u16(static_cast<uint16_t>(channels * 2));
  u16(16);
  out.write("data", 4);
  u32(dataBytes);
  for (uint32_t i = 0; i < frames; ++i) {
    for (const auto& c : tracks.channels) {
      // Clamping first keeps loud samples from wrapping round in 16 bits; 0.5 is stored as 16384
      // and reads back as 0.5.
      u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(c[i], -1.0f, 1.0f) * 32767))));
    }
  }
  return static_cast<bool>(out);
}

Tracks ReadTracks(const std::filesystem::path& file) {
  Tracks tracks;
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0) return tracks;
  size_t at = 12;
  int channels = 0;
  while (at + 8 <= bytes.size()) {
    uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    const std::string id = bytes.substr(at, 4);
    // From the chunk's start, the channel count lies at byte 10 and the rate at 12 to 15, hence
    // the check for 16 bytes.
    if (id == "fmt " && at + 16 <= bytes.size()) {
      uint16_t ch = 0;
      uint32_t rate = 0;
      std::memcpy(&ch, bytes.data() + at + 10, 2);
      std::memcpy(&rate, bytes.data() + at + 12, 4);
      channels = ch;
      tracks.rate = static_cast<int>(rate);
    } else if (id == "data" && channels > 0) {
      // The size may be unset while a recorder still writes: take what is there.
      const size_t begin = at + 8;
      // Division drops a frame cut short at the end: with 4 channels, 4003 bytes give 500 frames.
      const size_t frames = (bytes.size() - begin) / (2 * channels);
      tracks.channels.assign(channels, std::vector<float>(frames));
      for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
          int16_t v = 0;
          std::memcpy(&v, bytes.data() + begin + (i * channels + c) * 2, 2);
          tracks.channels[c][i] = v / 32768.0f;
        }
      }
      return tracks;
    }
    // Chunks are padded to an even length, so one of 5 bytes moves on by 14.
    at += 8 + size + (size & 1);
  }
  return tracks;
}

Tracks Clicks(const std::vector<double>& times, double seconds, const std::vector<int>& inChannels) {
  Tracks tracks;
  const size_t frames = static_cast<size_t>(seconds * tracks.rate);
  tracks.channels.assign(4, std::vector<float>(frames, 0.0f));
  // At 48000 Hz this is 144 samples, six whole periods of 2 kHz, so the burst ends near zero.
  const int burst = tracks.rate * 3 / 1000;
  for (double t : times) {
    const size_t start = static_cast<size_t>(t * tracks.rate);
    for (int i = 0; i < burst && start + i < frames; ++i) {
      const float v = 0.8f * static_cast<float>(std::sin(2 * std::numbers::pi * 2000.0 * i / tracks.rate));
      for (int c : inChannels) tracks.channels[c][start + i] = v;
    }
  }
  return tracks;
}

std::vector<double> Onsets(const std::vector<float>& samples, int rate, float level, double quiet) {
  std::vector<double> onsets;
  const size_t quietFrames = static_cast<size_t>(quiet * rate);
  size_t lastLoud = 0;
  bool any = false;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (std::fabs(samples[i]) <= level) continue;
    // Silence is counted from the last loud sample, so the wave's own zero crossings start no new
    // onset. At 48000 Hz a quiet of 0.15 s means a gap of more than 7200 samples.
    if (!any || i - lastLoud > quietFrames) onsets.push_back(static_cast<double>(i) / rate);
    any = true;
    lastLoud = i;
  }
  return onsets;
}

// A plain sum of squares, not divided by length, so a longer span weighs more. The span is cut to
// the samples there are, and an empty one gives 0.
double Energy(const std::vector<float>& samples, int rate, double from, double to) {
  double sum = 0;
  const size_t a = static_cast<size_t>(std::max(0.0, from) * rate);
  const size_t b = std::min(samples.size(), static_cast<size_t>(to * rate));
  for (size_t i = a; i < b; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return sum;
}

// Takes over OnLevel, so a test must set its own handler after this call. The first level reported
// proves that sound is flowing.
bool MicRunning(TVoiceEngine& engine) {
  bool heard = false;
  engine.OnLevel = [&](int) { heard = true; };
  if (!engine.SetMic(true)) return false;
  const bool ok = PumpUntil([&] { return heard; }, 20000);
  engine.OnLevel = nullptr;
  PumpFor(300);
  return ok;
}

std::vector<std::filesystem::path> RecordingFiles() {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // With the error code passed, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(RecordingsFolder(), ec)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string Probe(const std::filesystem::path& file, const std::string& entries) {
  const std::string command =
      "ffprobe -v error -show_entries " + entries + " -of default=noprint_wrappers=1 '" + file.string() + "'";
  std::string text;
  if (FILE* out = ::popen(command.c_str(), "r")) {
    char chunk[512];
    while (size_t n = std::fread(chunk, 1, sizeof chunk, out)) text.append(chunk, n);
    ::pclose(out);
  }
  return text;
}

double ProbedSeconds(const std::filesystem::path& file) {
  const std::string text = Probe(file, "format=duration");
  const size_t at = text.find("duration=");
  return at == std::string::npos ? -1 : std::atof(text.c_str() + at + 9);
}

}  // namespace korvela::test
