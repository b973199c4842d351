// The voice path on sound servers of the bench's own: the process's CPU while the
// mic, echo and meter run, and then with the song recorded too, beside the same time
// with the mic off; the mic -> room delay beside PulseAudio's own loopback between the
// same devices; the process's memory over 20 recorded songs.
//
//   bench_voice [seconds] [song seconds]   (defaults: 60 for each CPU part, 3 a song)
#include <sys/resource.h>
#include <sys/wait.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/main_thread.h"
#include "platform/tick_count.h"
#include "support/temp_dir.h"
#include "voice/voice.h"
#include "voice/voice_engine.h"
#include "voice/voice_room.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;
constexpr int kFL = 0, kRL = 2, kRR = 3;

double CpuSeconds() {
  rusage use{};
  ::getrusage(RUSAGE_SELF, &use);
  return use.ru_utime.tv_sec + use.ru_stime.tv_sec + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// Share of one core over `seconds` with the main loop running.
double CpuShare(int seconds) {
  const double cpu = CpuSeconds();
  const uint32_t start = TickCount();
  PumpFor(static_cast<uint32_t>(seconds) * 1000);
  return (CpuSeconds() - cpu) / (TicksSince(start) / 1000.0) * 100.0;
}

// Delays of 40 clicks sung into the mic, as heard in the room.
std::vector<double> Delays(test::VoiceRoom& room, const std::string& name) {
  std::vector<double> times;
  for (int i = 0; i < 40; ++i) times.push_back(0.3 + i * 0.25);
  const fs::path song = room.dir() / (name + ".wav"), heardFile = room.dir() / (name + "-heard.wav");
  test::WriteWav(song, test::Clicks(times, 10.6, {kRL, kRR}));
  room.StartListening(heardFile);
  PumpFor(300);
  const pid_t player = room.StartSinging(song);
  PumpUntil([&] { return ::waitpid(player, nullptr, WNOHANG) == player; }, 60000);
  PumpFor(500);
  room.StopListening();
  const test::Tracks heard = test::ReadTracks(heardFile);
  const auto reference = test::Onsets(heard.channels[kRR], heard.rate, 0.1f, 0.1);
  const auto out = test::Onsets(heard.channels[kFL], heard.rate, 0.1f, 0.05);
  std::vector<double> delays;
  for (double r : reference) {
    auto after = std::lower_bound(out.begin(), out.end(), r);
    if (after != out.end() && *after - r < 0.2) delays.push_back((*after - r) * 1000);
  }
  std::sort(delays.begin(), delays.end());
  return delays;
}

// Resident memory of the process in KiB.
long ResidentKiB() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib;
}

void PrintDelays(const char* what, const std::vector<double>& d) {
  if (d.empty()) {
    std::printf("%-34s no click came through\n", what);
    return;
  }
  std::printf("%-34s median %6.1f ms  p99 %6.1f ms  (%zu clicks)\n", what, d[d.size() / 2],
              d[std::min(d.size() - 1, d.size() * 99 / 100)], d.size());
}

}  // namespace
}  // namespace korvela

int main(int argc, char** argv) {
  using namespace korvela;
  test::IsolateUserFolders();
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;

  // CPU on a desktop's shape of server: a microphone and speakers of their own (the
  // test room's remapped channels make the server wake its clients more often).
  {
    test::TempDir dir;
    test::SoundServer desk(dir / "desk-native", true);
    if (!desk.Ready(30000)) {
      std::fprintf(stderr, "the sound server did not start\n");
      return 1;
    }
    ::setenv("PULSE_SERVER", test::SoundServer::Address(dir / "desk-native").c_str(), 1);
    desk.LoadModule("module-null-sink sink_name=speakers rate=48000");
    desk.LoadModule("module-null-sink sink_name=singer rate=48000");
    desk.LoadModule(
        "module-remap-source source_name=mic master=singer.monitor channels=1 "
        "master_channel_map=front-left channel_map=mono");
    desk.Pactl("set-default-sink speakers");
    desk.Pactl("set-default-source mic");
    // A stereo tone through all four CPU parts (each a second's settling and `seconds`).
    const auto tone = [&](const fs::path& file, float level, double step) {
      test::Tracks t;
      t.channels.assign(2, std::vector<float>(static_cast<size_t>(t.rate) * (4 * (seconds + 1) + 8)));
      for (size_t i = 0; i < t.channels[0].size(); ++i) {
        t.channels[0][i] = t.channels[1][i] = level * static_cast<float>(std::sin(i * step));
      }
      test::WriteWav(file, t);
    };
    // Someone sings all along into the microphone, and a song plays in the room (its
    // player is another process).
    tone(dir / "voice.wav", 0.3f, 0.0575);
    const pid_t singer = desk.StartPlaying(dir / "voice.wav", "singer");
    tone(dir / "song.wav", 0.2f, 0.0383);
    const pid_t songPlayer = desk.StartPlaying(dir / "song.wav", "speakers");
    TVoiceEngine engine;
    engine.OnLevel = [](int) {};
    PumpFor(1000);
    std::printf("CPU, %d s each, share of one core:\n", seconds);
    const double off = CpuShare(seconds);
    double recordingAlone = 0;
    {
      TRecorder recorder;
      std::string error;
      if (!recorder.Start(dir / "alone.ogg", {"Bench", "", ""}, {"speakers.monitor", "", 1.0}, error)) return 1;
      PumpFor(1000);
      recordingAlone = CpuShare(seconds);
      recorder.Stop(false);
    }
    engine.SetEcho(TEchoPreset::Hall, 60);
    if (!engine.SetMic(true)) return 1;
    PumpFor(1000);
    const double on = CpuShare(seconds);
    TRecorder recorder;
    std::string error;
    if (!recorder.Start(dir / "recorded.ogg", {"Bench", "", ""}, {"speakers.monitor", "", 1.0}, error)) {
      std::fprintf(stderr, "the recording did not start: %s\n", error.c_str());
      return 1;
    }
    PumpFor(1000);
    const double recording = CpuShare(seconds);
    recorder.Stop(false);
    std::printf(
        "  mic off                            %6.2f %%\n  mic off, the song recorded         %6.2f %%\n"
        "  mic on, Hall echo, meter           %6.2f %%\n"
        "  the same and the song recorded     %6.2f %%\n"
        "  the voice path                     %6.2f %% (ratio on/off %.1fx)\n"
        "  the voice path with recording      %6.2f %% (ratio on/off %.1fx)\n",
        off, recordingAlone, on, recording, on - off, off > 0 ? on / off : 0.0, recording - off,
        off > 0 ? recording / off : 0.0);
    engine.SetMic(false);
    ::kill(singer, SIGTERM);
    test::SoundServer::WaitPlayed(singer);

    // Memory over 20 recorded songs, each kept.
    const int songSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    {
      TVoice voice;
      voice.SetRecordByDefault(true);
      long first = 0;
      std::printf("Memory over 20 recorded songs of %d s (resident KiB):\n", songSeconds);
      for (int i = 1; i <= 20; ++i) {
        voice.SongStarted({"Song " + std::to_string(i), "Bench", ""});
        PumpFor(static_cast<uint32_t>(songSeconds) * 1000);
        voice.SongEnded(true);
        if (i == 1) first = ResidentKiB();
        if (i == 1 || i == 5 || i == 10 || i == 20) std::printf("  after song %2d  %8ld\n", i, ResidentKiB());
      }
      std::printf("  growth from song 1 to 20: %ld KiB (ratio %.3f)\n", ResidentKiB() - first,
                  first > 0 ? static_cast<double>(ResidentKiB()) / first : 0.0);
    }
    ::kill(songPlayer, SIGTERM);
    test::SoundServer::WaitPlayed(songPlayer);
  }

  test::VoiceRoom room;
  if (!room.Ready()) {
    std::fprintf(stderr, "the sound server did not start\n");
    return 1;
  }
  TVoiceEngine engine;
  std::printf("Mic -> room delay (own buffering %d ms; the rest is the sound server's):\n",
              TVoiceEngine::kOwnBufferingMs);
  if (!engine.SetMic(true)) return 1;
  PumpFor(1000);
  PrintDelays("  Korvela's voice path", Delays(room, "korvela"));
  engine.SetMic(false);
  const int loopback = room.server().LoadModule("module-loopback source=mic sink=room latency_msec=1");
  PumpFor(1000);
  PrintDelays("  PulseAudio's own loopback", Delays(room, "loopback"));
  if (loopback >= 0) room.server().UnloadModule(loopback);
  return 0;
}
