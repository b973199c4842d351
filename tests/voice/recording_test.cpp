// Recording a performance on a real sound server: the song played by the real media
// host into the room, a singer's clicks into the microphone, and the Ogg Opus file
// the recorder writes, read back with ffmpeg.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>

#include "platform/main_thread.h"
#include "player/kk_player.h"
#include "player/media_host_process.h"
#include "voice/recorder.h"
#include "voice/voice.h"
#include "voice/voice_engine.h"
#include "voice/voice_room.h"

extern char** environ;

namespace korvela {
namespace {

namespace fs = std::filesystem;
using test::MicRunning;
using test::Probe;
using test::ProbedSeconds;
using test::RecordingFiles;
using test::Tracks;
using test::VoiceRoom;

constexpr int kFL = 0, kRL = 2;
constexpr double kAccompanimentHz = 1000, kVoiceHz = 4000;

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// A 10 ms burst of `hz` under a Hann window (no click of its own at its edges) at each time.
void AddBursts(std::vector<float>& samples, int rate, const std::vector<double>& times, double hz) {
  const int length = rate / 100;
  for (double t : times) {
    const size_t at = static_cast<size_t>(t * rate);
    for (int i = 0; i < length && at + i < samples.size(); ++i) {
      const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / length);
      samples[at + i] += static_cast<float>(0.6 * window * std::sin(2 * std::numbers::pi * hz * i / rate));
    }
  }
}

// Uneven steps, so that only one shift lays one set of onsets onto another.
std::vector<double> Uneven(double from, double scale, int count) {
  static constexpr double kSteps[] = {0.61, 0.83, 0.7, 0.92, 0.66, 0.78, 0.87, 0.64, 0.75, 0.95, 0.68, 0.81};
  std::vector<double> times;
  for (int i = 0; i < count; ++i) times.push_back(from += kSteps[i % 12] * scale);
  return times;
}

// A second-order filter (the cookbook's), run twice for a steeper edge.
std::vector<float> Filtered(const std::vector<float>& in, int rate, double hz, bool high) {
  const double w = 2 * std::numbers::pi * hz / rate, alpha = std::sin(w) / (2 * 0.7071), c = std::cos(w);
  const double b0 = high ? (1 + c) / 2 : (1 - c) / 2, b1 = high ? -(1 + c) : 1 - c, b2 = b0;
  const double a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
  std::vector<float> out = in;
  for (int pass = 0; pass < 2; ++pass) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (float& s : out) {
      const double x = s, y = (b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
      x2 = x1, x1 = x, y2 = y1, y1 = y;
      s = static_cast<float>(y);
    }
  }
  return out;
}

std::vector<double> AccompanimentOnsets(const std::vector<float>& s, int rate) {
  return test::Onsets(Filtered(s, rate, 2000, false), rate, 0.08f);
}
std::vector<double> VoiceOnsets(const std::vector<float>& s, int rate) {
  return test::Onsets(Filtered(s, rate, 3000, true), rate, 0.08f);
}

// How much later `file` has its onsets than `heard`: the shift under which most of
// them meet within 12 ms (the file starts at another moment than the room's
// recording), as the median over the ones that meet; nullopt when fewer than `least` meet.
std::optional<double> Shift(const std::vector<double>& heard, const std::vector<double>& file, size_t least) {
  std::vector<double> best;
  for (double h : heard) {
    for (double f : file) {
      const double shift = f - h;
      std::vector<double> met;
      for (double x : heard) {
        const auto near =
            std::find_if(file.begin(), file.end(), [&](double y) { return std::abs(y - x - shift) < 0.012; });
        if (near != file.end()) met.push_back(*near - x);
      }
      if (met.size() > best.size()) best = met;
    }
  }
  if (best.size() < least) return std::nullopt;
  std::sort(best.begin(), best.end());
  return best[best.size() / 2];
}

Tracks Decoded(const fs::path& ogg) {
  const fs::path wav = ogg.string() + ".wav";
  EXPECT_TRUE(Shell("ffmpeg -y -v error -i " + Quote(ogg) + " -ar 48000 -ac 2 -c:a pcm_s16le " + Quote(wav)));
  return test::ReadTracks(wav);
}

// A new sound server takes a moment before its sinks deliver anything: until then
// every recording of it stands still.
bool Delivering(VoiceRoom& room) {
  const fs::path wav = room.dir() / "warming.wav";
  if (!room.StartListening(wav)) return false;
  const bool flowing = PumpUntil(
      [&] {
        std::error_code ec;
        return fs::file_size(wav, ec) > 48000 && !ec;
      },
      30000);
  room.StopListening();
  return flowing;
}

struct KeyAndTempo {
  int semitones;
  int tempo;
};

class RecordingAlignment : public ::testing::TestWithParam<KeyAndTempo> {};

// The singer follows the song as it comes out of the room; in the file the voice
// sits where it was heard against the accompaniment, whatever the key and tempo.
TEST_P(RecordingAlignment, TheVoiceAndTheAccompanimentKeepTheirDistanceInTheFile) {
  VoiceRoom room;
  ASSERT_TRUE(room.Ready());
  ASSERT_TRUE(Delivering(room));
  const int rate = 48000;
  // The song: accompaniment bursts every 0.75 s for 10 s, with a picture.
  Tracks song;
  song.channels.assign(2, std::vector<float>(rate * 11));
  for (auto& channel : song.channels) AddBursts(channel, rate, Uneven(0.3, 1.0, 12), kAccompanimentHz);
  const fs::path songWav = room.dir() / "accompaniment.wav", clip = room.dir() / "song.kxd";
  ASSERT_TRUE(test::WriteWav(songWav, song));
  ASSERT_TRUE(Shell("ffmpeg -y -f lavfi -i color=c=black:s=64x36:r=10:d=11 -i " + Quote(songWav) +
                    " -c:v mpeg2video -c:a mp2 -b:a 256k -f mpegts " + Quote(clip)));

  // The real media host, playing into the room with no picture window.
  ::unsetenv("KORVELA_MEDIA_HEADLESS");
  ::unsetenv("KORVELA_MEDIA_WAV");
  TMediaHostProcess host;
  ASSERT_TRUE(host.Start(KORVELA_CLIPWELL_PATH));
  TKxKKPlayer player;

  TVoiceEngine voice;
  voice.SetEcho(TEchoPreset::Off, 0);
  ASSERT_TRUE(MicRunning(voice));

  const fs::path heard = room.dir() / "heard.wav", file = room.dir() / "performance.ogg";
  ASSERT_TRUE(room.StartListening(heard));
  TRecorder recorder;
  std::string error;
  ASSERT_TRUE(recorder.Start(file, {"Clicks", "Metronome", "Tester"}, {}, error)) << error;
  player.SetVolume(100);
  ASSERT_TRUE(player.SetTranspose(GetParam().semitones));
  ASSERT_TRUE(player.SetTempo(GetParam().tempo));
  ASSERT_NE(player.OpenFile(clip.string(), true), 0);
  ASSERT_TRUE(PumpUntil([&] { return player.State() == 1; }, 30000));

  // The singer: bursts into the mic, in no fixed step with the song.
  Tracks singer;
  singer.channels.assign(4, std::vector<float>(rate * 9));
  AddBursts(singer.channels[kRL], rate, Uneven(0.0, 0.9, 10), kVoiceHz);
  const fs::path singerWav = room.dir() / "singer.wav";
  ASSERT_TRUE(test::WriteWav(singerWav, singer));
  const pid_t singing = room.StartSinging(singerWav);
  ASSERT_TRUE(PumpUntil([&] { return ::waitpid(singing, nullptr, WNOHANG) == singing; }, 60000));
  PumpFor(500);
  EXPECT_EQ(recorder.Stop(true), file);
  room.StopListening();
  player.CloseFile();
  voice.SetMic(false);

  const Tracks room4 = test::ReadTracks(heard);
  const Tracks saved = Decoded(file);
  ASSERT_FALSE(saved.channels.empty());
  const auto accompanimentHeard = AccompanimentOnsets(room4.channels[kFL], room4.rate);
  const auto voiceSung = VoiceOnsets(room4.channels[kRL], room4.rate);
  const auto accompanimentSaved = AccompanimentOnsets(saved.channels[0], saved.rate);
  const auto voiceSaved = VoiceOnsets(saved.channels[0], saved.rate);
  ASSERT_GE(voiceSung.size(), 9u);
  const auto accompanimentShift = Shift(accompanimentHeard, accompanimentSaved, 7);
  const auto voiceShift = Shift(voiceSung, voiceSaved, 7);
  ASSERT_TRUE(accompanimentShift && voiceShift) << accompanimentHeard.size() << " " << accompanimentSaved.size() << " "
                                                << voiceSung.size() << " " << voiceSaved.size();
  const double offset = *voiceShift - *accompanimentShift;
  std::printf("key %+d, tempo %d %%: the voice %.1f ms from where it was sung against the accompaniment\n",
              GetParam().semitones, GetParam().tempo, offset * 1000);
  EXPECT_LT(std::abs(offset), 0.020);

  // Tagged for players and the recordings list.
  const std::string tags = Probe(file, "stream_tags:format_tags");
  EXPECT_NE(tags.find("TAG:TITLE=Clicks"), std::string::npos) << tags;
  EXPECT_NE(tags.find("TAG:ARTIST=Metronome"), std::string::npos) << tags;
  EXPECT_NE(tags.find("TAG:PERFORMER=Tester"), std::string::npos) << tags;
  EXPECT_NE(tags.find("TAG:DATE=20"), std::string::npos) << tags;
}

INSTANTIATE_TEST_SUITE_P(KeysAndTempos, RecordingAlignment, ::testing::Values(KeyAndTempo{0, 100}, KeyAndTempo{3, 90}),
                         [](const ::testing::TestParamInfo<KeyAndTempo>& info) {
                           return "Key" + std::to_string(info.param.semitones) + "Tempo" +
                                  std::to_string(info.param.tempo);
                         });

}  // namespace
}  // namespace korvela

namespace korvela {
namespace {

// Run as its own process by the crash test: records the room until it is killed.
TEST(RecordingChild, RecordsUntilKilled) {
  const char* file = std::getenv("KORVELA_TEST_RECORD_TO");
  if (file == nullptr) GTEST_SKIP() << "run by RecordingCrash";
  // As the program does once recording is wanted, before the song starts.
  TRecorder::Prepare();
  TRecorder recorder;
  std::string error;
  ASSERT_TRUE(recorder.Start(file, {"Until killed", "", ""}, {}, error)) << error;
  std::FILE* started = std::fopen((std::string(file) + ".started").c_str(), "w");
  if (started != nullptr) std::fclose(started);
  PumpFor(600000);
}

TEST(RecordingCrash, AKilledRecorderLeavesWhatWasSungPlayable) {
  VoiceRoom room;
  ASSERT_TRUE(room.Ready());
  // The song plays as the recording starts, as in the program.
  Tracks song;
  song.channels.assign(2, std::vector<float>(48000 * 12));
  AddBursts(song.channels[0], 48000, Uneven(0.0, 0.8, 12), kAccompanimentHz);
  ASSERT_TRUE(test::WriteWav(room.dir() / "song.wav", song));
  const pid_t playing = room.server().StartPlaying(room.dir() / "song.wav", "room");
  ASSERT_TRUE(Delivering(room));

  const fs::path file = room.dir() / "killed.ogg";
  ::setenv("KORVELA_TEST_RECORD_TO", file.c_str(), 1);
  std::string self = fs::read_symlink("/proc/self/exe");
  std::string filter = "--gtest_filter=RecordingChild.RecordsUntilKilled";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = -1;
  ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ), 0);
  ::unsetenv("KORVELA_TEST_RECORD_TO");
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(file.string() + ".started"); }, 30000));
  // Three seconds of the song, then the process is gone without a word.
  PumpFor(3000);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::kill(playing, SIGTERM);
  ::waitpid(playing, nullptr, 0);
  const double seconds = ProbedSeconds(file);
  std::printf("killed after 3.0 s of recording: the file plays %.2f s\n", seconds);
  EXPECT_GT(seconds, 2.0);
  EXPECT_LT(seconds, 3.5);
  EXPECT_GT(Decoded(file).Seconds(), 2.0);
}

// Where a mixer plays the voice, the room's output never has it: the recorder takes it
// from the microphone itself and mixes it in where it was sung.
TEST(RecordingMix, WithoutMonitoringTheMicrophoneIsMixedInWhereItWasSung) {
  VoiceRoom room;
  ASSERT_TRUE(room.Ready());
  const int rate = 48000;
  Tracks song;
  song.channels.assign(2, std::vector<float>(rate * 12));
  for (auto& channel : song.channels) AddBursts(channel, rate, Uneven(0.5, 1.0, 12), kAccompanimentHz);
  ASSERT_TRUE(test::WriteWav(room.dir() / "song.wav", song));
  const pid_t playing = room.server().StartPlaying(room.dir() / "song.wav", "room");
  ASSERT_TRUE(Delivering(room));

  // What the room hears, taken from the hub as the microphone is: both of the
  // recorder's sources then reach it the same way, and the hub's recording is the
  // one reference for both.
  ASSERT_GE(room.server().LoadModule("module-remap-source source_name=heard master=hub.monitor channels=2 "
                                     "master_channel_map=front-left,front-right channel_map=front-left,front-right "
                                     "remix=no"),
            0);
  const fs::path heard = room.dir() / "heard.wav", file = room.dir() / "mixed.ogg";
  ASSERT_TRUE(room.StartListening(heard));
  TRecorder recorder;
  std::string error;
  ASSERT_TRUE(recorder.Start(file, {"Mixed", "", ""}, {"heard", "mic", 1.0}, error)) << error;
  Tracks singer;
  singer.channels.assign(4, std::vector<float>(rate * 8));
  AddBursts(singer.channels[kRL], rate, Uneven(0.2, 0.7, 10), kVoiceHz);
  ASSERT_TRUE(test::WriteWav(room.dir() / "singer.wav", singer));
  const pid_t singing = room.StartSinging(room.dir() / "singer.wav");
  ASSERT_TRUE(PumpUntil([&] { return ::waitpid(singing, nullptr, WNOHANG) == singing; }, 60000));
  PumpFor(500);
  recorder.Stop(true);
  room.StopListening();
  ::kill(playing, SIGTERM);
  ::waitpid(playing, nullptr, 0);

  const Tracks room4 = test::ReadTracks(heard);
  const Tracks saved = Decoded(file);
  ASSERT_FALSE(saved.channels.empty());
  // Nothing played the voice into the room: only the file has it.
  EXPECT_TRUE(VoiceOnsets(room4.channels[kFL], room4.rate).empty());
  const auto accompanimentShift = Shift(AccompanimentOnsets(room4.channels[kFL], room4.rate),
                                        AccompanimentOnsets(saved.channels[0], saved.rate), 6);
  const auto voiceShift =
      Shift(VoiceOnsets(room4.channels[kRL], room4.rate), VoiceOnsets(saved.channels[0], saved.rate), 7);
  ASSERT_TRUE(accompanimentShift && voiceShift);
  const double offset = *voiceShift - *accompanimentShift;
  std::printf("mixed from the microphone: the voice %.1f ms from where it was sung against the accompaniment\n",
              offset * 1000);
#ifdef __SANITIZE_ADDRESS__
  // The sanitizer's allocator serves GStreamer's threads too: their reads come late by
  // up to a segment or so, and each source stamps its own lateness.
  EXPECT_LT(std::abs(offset), 0.040);
#else
  EXPECT_LT(std::abs(offset), 0.020);
#endif
}

// A full disk or a folder that cannot be written stops the recording with a reason.
TEST(RecordingErrors, AFullDiskStopsTheRecordingAndSaysWhy) {
  VoiceRoom room;
  ASSERT_TRUE(room.Ready());
  TRecorder recorder;
  std::string stopped;
  recorder.OnError = [&](const std::string& why) { stopped = why; };
  std::string error;
  // /dev/full takes the file's opening and refuses every write: a disk with no room.
  ASSERT_TRUE(recorder.Start("/dev/full", {"Full", "", ""}, {}, error)) << error;
  ASSERT_TRUE(PumpUntil([&] { return !stopped.empty(); }, 30000));
  EXPECT_FALSE(recorder.Recording());
  EXPECT_NE(stopped.find("space"), std::string::npos) << stopped;

  // A folder that is a file: nothing is started, and the reason is given.
  std::ofstream(room.dir() / "not-a-folder") << "x";
  EXPECT_FALSE(recorder.Start(room.dir() / "not-a-folder" / "song.ogg", {"No folder", "", ""}, {}, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(recorder.Recording());
}

}  // namespace
}  // namespace korvela

namespace korvela {
namespace {

// The program's record switch over a song's course: a song that ends is kept under
// its name in the music folder, one left within seconds leaves nothing, and the switch
// goes back to the default after each song.
TEST(VoiceRecording, ASongIsKeptWhenItEndsAndOneLeftSoonLeavesNothing) {
  VoiceRoom room;
  ASSERT_TRUE(room.Ready());
  // The song as the room hears it, all along.
  Tracks song;
  song.channels.assign(2, std::vector<float>(48000 * 20));
  AddBursts(song.channels[0], 48000, Uneven(0.0, 1.5, 12), kAccompanimentHz);
  ASSERT_TRUE(test::WriteWav(room.dir() / "song.wav", song));
  const pid_t playing = room.server().StartPlaying(room.dir() / "song.wav", "room");
  ASSERT_TRUE(Delivering(room));
  TVoice voice;
  std::vector<std::pair<bool, bool>> told;
  std::vector<std::string> notices;
  voice.OnRecordChanged = [&](bool on, bool recording) { told.emplace_back(on, recording); };
  voice.OnNotice = [&](const std::string& kind, const std::string& detail) { notices.push_back(kind + ":" + detail); };
  EXPECT_FALSE(voice.RecordOn());

  // Turned on between songs: the next song is recorded from its start.
  voice.SetRecord(true);
  EXPECT_FALSE(voice.Recording());
  voice.SongStarted({"月亮代表我的心", "邓丽君", "Anna"});
  EXPECT_TRUE(voice.Recording());
  EXPECT_EQ(told.back(), std::make_pair(true, true));
  PumpFor(1500);
  voice.SongPaused(true);
  PumpFor(1000);  // not in the file
  voice.SongPaused(false);
  PumpFor(1000);
  voice.SongEnded(true);
  EXPECT_FALSE(voice.Recording());
  EXPECT_FALSE(voice.RecordOn());  // back to the default
  EXPECT_EQ(told.back(), std::make_pair(false, false));
  auto files = RecordingFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  EXPECT_NE(name.find(" \u2013 月亮代表我的心 \u2013 Anna.ogg"), std::string::npos) << name;
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices.back(), "recordingSaved:" + name);
  const double seconds = ProbedSeconds(files[0]);
  EXPECT_GT(seconds, 2.0);
  EXPECT_LT(seconds, 3.0) << "the pause is not in the file";
  EXPECT_NE(Probe(files[0], "stream_tags:format_tags").find("TAG:ARTIST=邓丽君"), std::string::npos);

  // Left after a few seconds: nothing is kept.
  voice.SetRecord(true);
  voice.SongStarted({"Short", "", ""});
  PumpFor(1500);
  voice.SongEnded(false);
  EXPECT_EQ(RecordingFiles().size(), 1u);

  // Turned on while a song plays: recorded from then; turned off soon after: not kept.
  voice.SongStarted({"Late", "", ""});
  EXPECT_FALSE(voice.Recording());
  voice.SetRecord(true);
  EXPECT_TRUE(voice.Recording());
  voice.SetRecord(false);
  EXPECT_FALSE(voice.Recording());
  voice.SongEnded(true);
  EXPECT_EQ(RecordingFiles().size(), 1u);

  // Recording every song: each starts recorded.
  voice.SetRecordByDefault(true);
  voice.SongStarted({"By default", "", ""});
  EXPECT_TRUE(voice.Recording());
  voice.SongEnded(true);
  EXPECT_TRUE(voice.RecordOn());
  EXPECT_EQ(RecordingFiles().size(), 2u);
  ::kill(playing, SIGTERM);
  ::waitpid(playing, nullptr, 0);
}

// A music folder that cannot take the recording: the song goes on, the user is told.
TEST(VoiceRecording, AFolderThatCannotBeWrittenSaysSoAndTheSwitchGoesOff) {
  VoiceRoom room;
  ASSERT_TRUE(room.Ready());
  fs::remove_all(RecordingsFolder());
  fs::create_directories(RecordingsFolder().parent_path());
  std::ofstream(RecordingsFolder()) << "a file where the folder would be";
  TVoice voice;
  std::vector<std::string> notices;
  voice.OnNotice = [&](const std::string& kind, const std::string& detail) { notices.push_back(kind + ":" + detail); };
  voice.SetRecord(true);
  voice.SongStarted({"Song", "", ""});
  EXPECT_FALSE(voice.Recording());
  EXPECT_FALSE(voice.RecordOn());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "recordFailed:" + RecordingsFolder().string());
  voice.SongEnded(true);
}

}  // namespace
}  // namespace korvela
