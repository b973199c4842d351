// The player against the real media host: clips made with ffmpeg, played by
// clipwell headless, and judged by ear from the WAV it writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>

#include "platform/main_thread.h"
#include "platform/tick_count.h"
#include "player/kk_player.h"
#include "player/main_loop_stall.h"
#include "player/media_host_process.h"
#include "player/wav_probe.h"
#include "service/service_test_support.h"
#include "support/temp_dir.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;
using test::DominantTone;
using test::ReadWav;
using test::WavSeconds;

constexpr uint32_t kLong = 60000;  // generous: a loaded machine, sanitizers

class Clipwell : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KORVELA_MEDIA_HEADLESS", "1", 1);
    ::setenv("KORVELA_MEDIA_WAV", wav.c_str(), 1);
    ASSERT_TRUE(host.Start(KORVELA_CLIPWELL_PATH));
    player = std::make_unique<TKxKKPlayer>();
    player->OnOpenFile = [this](bool r) { opened.push_back(r); };
    player->OnCloseFile = [this] { ++closed; };
  }
  void TearDown() override {
    player.reset();
    host.Stop();
  }
  bool Until(const std::function<bool()>& done, uint32_t ms = kLong) { return PumpUntil(done, ms); }
  // Waits until the host has written `seconds` of audio.
  bool HeardFor(double seconds) {
    return Until([&] { return WavSeconds(wav) >= seconds; });
  }
  // Waits until the WAV stops growing (the last buffered audio is out).
  void WavSettled() {
    double last = -1;
    Until([&] {
      const double now = WavSeconds(wav);
      const bool same = now == last;
      last = now;
      if (!same) PumpFor(300);
      return same;
    });
  }

  test::TempDir dir;
  fs::path wav = dir / "heard.wav";
  TMediaHostProcess host;
  std::unique_ptr<TKxKKPlayer> player;
  std::vector<bool> opened;
  int closed = 0;
};

TEST_F(Clipwell, OpensAClipAndReportsWhatItIs) {
  // A path longer than the record's Value field still reaches the host whole.
  const fs::path folder = dir / std::string(120, 'a') / std::string(120, 'b');
  fs::create_directories(folder);
  const fs::path clip = folder / "two tracks.kxd";
  ASSERT_GT(clip.string().size(), 255u);
  ASSERT_TRUE(test::MakeTwoTrackClip(clip, 8, 440, 880));

  EXPECT_NE(player->OpenFile(clip.string(), false), 0);
  EXPECT_EQ(player->OpenFile(clip.string(), false), 0);  // the first is still outstanding
  ASSERT_TRUE(Until([&] { return !opened.empty(); }));
  EXPECT_EQ(opened, std::vector<bool>{true});
  // The answers to the open's queries come through the main loop, each in its turn.
  ASSERT_TRUE(Until([&] { return player->State() == 1 && player->Progress() > 0 && player->AudioStreamCount() > 0; }));
  EXPECT_NEAR(player->Duration(), 8000, 300);
  EXPECT_EQ(player->AudioStreamCount(), 2);
  const auto devices = nlohmann::json::parse(player->SongdDevices(), nullptr, false);
  ASSERT_TRUE(devices.is_array() && !devices.empty()) << player->SongdDevices();
  EXPECT_TRUE(devices[0].contains("Id") && devices[0].contains("Name"));

  // Pausing and playing again are answered and mirrored; a new position asked for
  // while paused (so playing cannot be what moves it) is taken up and polled back.
  player->TurnPause();
  ASSERT_TRUE(Until([&] { return player->State() == 2; }));
  ASSERT_LT(player->Progress(), 5000);
  player->SetProgress(6000);
  EXPECT_TRUE(Until([&] { return player->Progress() >= 5900; }));
  player->TurnPlay();
  ASSERT_TRUE(Until([&] { return player->State() == 1; }));

  // A file that is not media fails in the host; a missing one before it.
  const fs::path noise = dir / "noise.kxd";
  {
    std::mt19937 random(7);
    std::ofstream out(noise, std::ios::binary);
    for (int i = 0; i < 256 * 1024; ++i) out.put(static_cast<char>(random() & 0xff));
  }
  opened.clear();
  EXPECT_EQ(player->OpenFile((dir / "missing.kxd").string(), true), 0);
  EXPECT_NE(player->OpenFile(noise.string(), true), 0);
  ASSERT_TRUE(Until([&] { return opened.size() == 2; }));
  EXPECT_EQ(opened, (std::vector<bool>{false, false}));
  EXPECT_EQ(player->State(), 0);
}

// With a sound system that cannot be reached, the host refuses to play a song
// silently and says why.
TEST(ClipwellWithoutSound, AnOpenWithoutAudioOutputFailsAndSaysSo) {
  test::TempDir dir;
  const fs::path clip = dir / "song.kxd";
  ASSERT_TRUE(test::MakeTwoTrackClip(clip, 4, 440, 880));
  ::unsetenv("KORVELA_MEDIA_HEADLESS");
  ::unsetenv("KORVELA_MEDIA_WAV");
  const std::string nowhere = (dir / "nowhere").string();
  for (const char* name :
       {"PULSE_SERVER", "PIPEWIRE_REMOTE", "ALSA_CONFIG_PATH", "SDL_AUDIODRIVER", "ALSOFT_DRIVERS", "AUDIODEV"}) {
    ::setenv(name, nowhere.c_str(), 1);
  }
  ::setenv("JACK_NO_START_SERVER", "1", 1);
  ::setenv("JACK_DEFAULT_SERVER", nowhere.c_str(), 1);
  TMediaHostProcess host;
  ASSERT_TRUE(host.Start(KORVELA_CLIPWELL_PATH));
  TKxKKPlayer player;
  std::vector<bool> opened;
  player.OnOpenFile = [&](bool r) { opened.push_back(r); };
  ASSERT_NE(player.OpenFile(clip.string(), true), 0);
  ASSERT_TRUE(PumpUntil([&] { return !opened.empty(); }, kLong));
  EXPECT_EQ(opened, std::vector<bool>{false});
  EXPECT_EQ(player.MediaInfo(), "no audio output");
  EXPECT_EQ(player.State(), 0);
}

// A host that stops (SIGSTOP: alive, taking nothing) is found out by its missing
// receipts and replaced, while the main thread keeps answering the page's calls;
// the song it had open counts as closed, and the new host plays.
TEST_F(Clipwell, AStoppedHostIsReplacedWhileTheMainThreadKeepsAnswering) {
  host.Stop();
  TMediaHostProcess kept;
  ASSERT_TRUE(kept.StartKept(KORVELA_CLIPWELL_PATH));
  player->OnHostUnresponsive = [&] { kept.Kill(); };
  const fs::path clip = dir / "song.kxd";
  ASSERT_TRUE(test::MakeTwoTrackClip(clip, 30, 440, 880));
  ASSERT_TRUE(Until([&] { return player->OpenFile(clip.string(), false) != 0; }, 10000));
  ASSERT_TRUE(Until([&] { return player->State() == 1; }));
  const pid_t stopped = kept.Pid();
  ASSERT_EQ(::kill(stopped, SIGSTOP), 0);
  const uint32_t stoppedAt = TickCount();
  uint32_t longestCall = 0;
  const uint32_t stall = test::LongestStall(6000, [&] {
    const uint32_t before = TickCount();
    player->SetVolume(player->Volume() == 40 ? 60 : 40);
    player->TurnPause();
    longestCall = std::max(longestCall, TicksSince(before));
  });
  // The calls themselves never wait for the host; the loop's turns may also wait
  // for a loaded machine's scheduler.
  EXPECT_LT(longestCall, 50u);
  EXPECT_LT(stall, 100u);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(player->State(), 0);
  // Replaced within 10 s of the stop, and the stopped one is gone.
  ASSERT_TRUE(Until([&] { return kept.Running() && kept.Pid() != stopped; }, 10000 - TicksSince(stoppedAt)));
  EXPECT_NE(::kill(stopped, 0), 0);
  opened.clear();
  ASSERT_TRUE(Until([&] { return player->OpenFile(clip.string(), false) != 0; }, 10000));
  ASSERT_TRUE(Until([&] { return !opened.empty(); }));
  EXPECT_EQ(opened, std::vector<bool>{true});
  player.reset();
  kept.Stop();
}

struct VoiceCase {
  bool stereo;  // one stereo track (switch by channel) or two tracks
  int voiceChannel;
};

void PrintTo(const VoiceCase& c, std::ostream* os) {
  *os << (c.stereo ? "channels" : "tracks") << ", VoiceChannel " << c.voiceChannel;
}

class ClipwellVoice : public Clipwell, public ::testing::WithParamInterface<VoiceCase> {};

TEST_P(ClipwellVoice, TheVocalIsHeardUntilSwitchedAndPlayStopsAtTheEnd) {
  const VoiceCase c = GetParam();
  const fs::path clip = dir / "song.kxd";
  ASSERT_TRUE(c.stereo ? test::MakeStereoClip(clip, 10, 440, 880) : test::MakeTwoTrackClip(clip, 10, 440, 880));
  const double vocal = c.voiceChannel == 0 ? 440 : 880;
  const double accompaniment = c.voiceChannel == 0 ? 880 : 440;

  player->SetVoiceChannel(c.voiceChannel);
  player->SetWithVoice(true);
  ASSERT_NE(player->OpenFile(clip.string(), true), 0);
  ASSERT_TRUE(Until([&] { return !opened.empty(); }));
  ASSERT_TRUE(opened[0]);
  // The host's answer about the tracks may come a moment after the open's.
  EXPECT_TRUE(Until([&] { return player->AudioStreamCount() == (c.stereo ? 0 : 2); }, 5000));
  ASSERT_TRUE(HeardFor(4.5));
  const double mark = WavSeconds(wav);
  player->SetWithVoice(false);
  ASSERT_TRUE(Until([&] { return closed == 1; }));
  EXPECT_EQ(player->State(), 0);
  EXPECT_EQ(player->Progress(), 0);
  WavSettled();

  const auto audio = ReadWav(wav);
  for (const auto* channel : {&audio.left, &audio.right}) {
    EXPECT_EQ(DominantTone(*channel, audio.rate, 440, 880, mark - 1.2, mark - 0.2), vocal);
    EXPECT_EQ(DominantTone(*channel, audio.rate, 440, 880, mark + 2.0, mark + 3.0), accompaniment);
    EXPECT_EQ(DominantTone(*channel, audio.rate, 440, 880, audio.Seconds() - 1.0, audio.Seconds() - 0.3),
              accompaniment);
  }
}

INSTANTIATE_TEST_SUITE_P(TracksAndChannels, ClipwellVoice,
                         ::testing::Values(VoiceCase{false, 0}, VoiceCase{false, 3}, VoiceCase{true, 0},
                                           VoiceCase{true, 3}),
                         [](const auto& info) {
                           return std::string(info.param.stereo ? "Channels" : "Tracks") + "VoiceChannel" +
                                  std::to_string(info.param.voiceChannel);
                         });

TEST_F(Clipwell, TheLevelFollowsVolumeAndMute) {
  const fs::path clip = dir / "song.kxd";
  ASSERT_TRUE(test::MakeStereoClip(clip, 14, 440, 440));
  player->SetVolume(100);
  ASSERT_NE(player->OpenFile(clip.string(), true), 0);
  ASSERT_TRUE(Until([&] { return !opened.empty(); }));
  ASSERT_TRUE(HeardFor(3.5));

  const double full = WavSeconds(wav);
  player->SetIsMute(true);
  ASSERT_TRUE(HeardFor(full + 3.0));
  const double half = WavSeconds(wav);
  player->SetVolume(50);  // while muted: sent, and the mute ends
  EXPECT_FALSE(player->IsMute());
  ASSERT_TRUE(HeardFor(half + 3.0));
  player->CloseFile();
  ASSERT_TRUE(Until([&] { return closed == 1; }));

  const auto audio = ReadWav(wav);
  const double levelFull = test::Rms(audio.left, audio.rate, full - 1.0, full - 0.1);
  const double levelMuted = test::Rms(audio.left, audio.rate, full + 2.0, full + 2.9);
  const double levelHalf = test::Rms(audio.left, audio.rate, half + 2.0, half + 2.9);
  ASSERT_GT(levelFull, 0.05);
  EXPECT_LT(levelMuted, levelFull * 0.01);
  // Half the level is a cube below full (about -18 dB): equal steps, equal loudness steps.
  EXPECT_GT(levelHalf / levelFull, 0.06);
  EXPECT_LT(levelHalf / levelFull, 0.25);
}

// The key, changed while the song plays, moves at once by a twelfth of an octave
// a step, without a gap, from the song's own key up, down and up again.
TEST_F(Clipwell, TheKeyMovesByTwelfthsOfAnOctaveWithoutAGap) {
  const fs::path clip = dir / "song.kxd";
  ASSERT_TRUE(test::MakeSolidClip(clip, 16, 0x203040, 440));
  player->SetVolume(100);
  ASSERT_NE(player->OpenFile(clip.string(), true), 0);
  ASSERT_TRUE(Until([&] { return !opened.empty(); }));
  ASSERT_TRUE(HeardFor(3.0));
  std::vector<std::pair<int, double>> changes;  // semitones, from when heard
  for (int semitones : {3, -6, 6}) {
    changes.emplace_back(semitones, WavSeconds(wav));
    ASSERT_TRUE(player->SetTranspose(semitones));
    ASSERT_TRUE(HeardFor(changes.back().second + 2.5));
  }
  player->CloseFile();
  ASSERT_TRUE(Until([&] { return closed == 1; }));
  EXPECT_FALSE(player->SetTranspose(7));
  EXPECT_FALSE(player->SetTranspose(-7));
  EXPECT_EQ(player->Transpose(), 6);
  ASSERT_TRUE(player->SetTranspose(0));  // for the host's next song

  const auto audio = ReadWav(wav);
  const auto expectTone = [&](int semitones, double from, double to) {
    const double expected = 440 * std::pow(2.0, semitones / 12.0);
    EXPECT_NEAR(test::ToneFrequency(audio.left, audio.rate, from, to), expected, expected * 0.01)
        << semitones << " semitones, " << from << "-" << to << " s";
  };
  const double start = changes.front().second - 2.0;
  expectTone(0, start, start + 1.5);
  // Quiet: a tenth of the tone's level (a sine passes zero, but not for long).
  const double level = test::Rms(audio.left, audio.rate, start, start + 1.5);
  const auto quiet = static_cast<float>(0.1 * level);
  ASSERT_GT(quiet, 0.0001f);
  for (const auto& [semitones, at] : changes) {
    // Half a second for the change to reach what is heard, then the new key.
    expectTone(semitones, at + 0.8, at + 2.3);
    // As loud in any key (within 2 dB).
    EXPECT_NEAR(test::Rms(audio.left, audio.rate, at + 0.8, at + 2.3) / level, 1.0, 0.25) << semitones << " semitones";
    EXPECT_LT(test::LongestQuiet(audio.left, audio.rate, at - 0.5, at + 1.5, quiet), 0.05) << "a gap at " << at << " s";
  }

  // A key set between songs holds from the next song's first sound.
  ASSERT_TRUE(player->SetTranspose(-2));
  const double reopened = WavSeconds(wav);
  ASSERT_NE(player->OpenFile(clip.string(), true), 0);
  ASSERT_TRUE(HeardFor(reopened + 2.0));
  player->CloseFile();
  ASSERT_TRUE(Until([&] { return closed == 2; }));
  ASSERT_TRUE(player->SetTranspose(0));
  const auto again = ReadWav(wav);
  const double lowered = 440 * std::pow(2.0, -2 / 12.0);
  EXPECT_NEAR(test::ToneFrequency(again.left, again.rate, reopened + 0.3, reopened + 1.3), lowered, lowered * 0.01);
}

// A paused song replaced by the next is not heard again: what comes out after the
// pause is the next song's tone alone.
TEST_F(Clipwell, APausedSongReplacedByTheNextIsNotHeardAgain) {
  const fs::path first = dir / "first.kxd", second = dir / "second.kxd";
  ASSERT_TRUE(test::MakeSolidClip(first, 16, 0x203040, 440));
  ASSERT_TRUE(test::MakeSolidClip(second, 16, 0x403020, 660));
  player->SetVolume(100);
  ASSERT_NE(player->OpenFile(first.string(), true), 0);
  ASSERT_TRUE(Until([&] { return player->State() == 1; }));
  ASSERT_TRUE(HeardFor(2.0));
  player->TurnPause();
  ASSERT_TRUE(Until([&] { return player->State() == 2; }));
  WavSettled();
  const double paused = WavSeconds(wav);
  ASSERT_NE(player->OpenFile(second.string(), true), 0);
  ASSERT_TRUE(HeardFor(paused + 1.5));
  const auto audio = ReadWav(wav);
  EXPECT_NEAR(test::ToneFrequency(audio.left, audio.rate, paused + 0.5, paused + 1.5), 660, 660 * 0.01);
  // The first tenth of a second after the pause: the old tone far below the new.
  const double old = test::TonePower(audio.left, audio.rate, 440, paused, paused + 0.1);
  const double next = test::TonePower(audio.left, audio.rate, 660, paused, paused + 0.1);
  EXPECT_LT(old, next * 0.05) << "440 Hz " << old << ", 660 Hz " << next;
}

// The speed: at 80 % a clip lasts a quarter longer than at 100 %, in its own key.
TEST_F(Clipwell, ASlowerTempoLengthensTheSongAndKeepsItsKey) {
  const fs::path clip = dir / "song.kxd";
  ASSERT_TRUE(test::MakeSolidClip(clip, 4, 0x203040, 440));
  std::vector<double> spans;
  for (int percent : {100, 80}) {
    SCOPED_TRACE(percent);
    ASSERT_TRUE(player->SetTempo(percent));
    WavSettled();
    const double mark = WavSeconds(wav);
    const int closedBefore = closed;
    ASSERT_NE(player->OpenFile(clip.string(), true), 0);
    ASSERT_TRUE(Until([&] { return closed == closedBefore + 1; }));
    WavSettled();
    const auto audio = ReadWav(wav);
    spans.push_back(test::SoundingSpan(audio.left, audio.rate, mark, audio.Seconds()));
    EXPECT_NEAR(test::ToneFrequency(audio.left, audio.rate, mark + 1.0, mark + 3.0), 440, 4.4);
  }
  EXPECT_FALSE(player->SetTempo(69));
  EXPECT_FALSE(player->SetTempo(131));
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_NEAR(spans[0], 4.0, 0.2);
  EXPECT_NEAR(spans[1] / spans[0], 1.25, 0.03) << spans[1] << " s against " << spans[0] << " s";
  ASSERT_TRUE(player->SetTempo(100));
}

// Resident memory of another process in bytes (VmRSS); -1 when unreadable.
int64_t ResidentBytesOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  return -1;
}

// A song is read ahead some seconds, not whole: the host's memory does not grow
// with the size of the file it plays (here 80 s at 8 Mbit/s, about 80 MB).
TEST_F(Clipwell, ReadsAheadOnlyPartOfABigSong) {
  const fs::path clip = dir / "big.kxd";
  ASSERT_TRUE(test::MakeDenseClip(clip, 80, 440, 8000000));
  ASSERT_GT(fs::file_size(clip), 75000000u);
  const int64_t before = ResidentBytesOf(host.Pid());
  ASSERT_GT(before, 0);
  ASSERT_NE(player->OpenFile(clip.string(), true), 0);
  ASSERT_TRUE(Until([&] { return player->State() == 1 && player->Progress() >= 3000; }));
  const int64_t growth = ResidentBytesOf(host.Pid()) - before;
  RecordProperty("rss_growth_kib", static_cast<int>(growth / 1024));
  // Ten seconds ahead are about 10 MB, with the decoders and the sound output beside.
  if (test::kResidentSizeIsMeaningful) {
    EXPECT_LT(growth, 48 * 1048576) << "grew by " << growth / 1048576 << " MiB";
  }
}

// Switching between vocal and accompaniment refills mpv's buffer; on a file that
// is all there that is a moment's wait: never a hold for data that will not come,
// and never a wait that does not end (mpv's, at times, once it has read to the end).
TEST_F(Clipwell, ACompleteSongPlaysOnThroughVoiceSwitches) {
  const fs::path clip = dir / "song.kxd";
  ASSERT_TRUE(test::MakeTwoTrackClip(clip, 8, 440, 880));
  int emergEvents = 0;
  player->OnEmergChanged = [&] { ++emergEvents; };
  ASSERT_NE(player->OpenFile(clip.string(), true), 0);
  ASSERT_TRUE(Until([&] { return !opened.empty() && player->AudioStreamCount() == 2; }));
  ASSERT_TRUE(opened[0]);
  for (int i = 0; i < 12; ++i) {
    player->SetWithVoice(!player->WithVoice());
    PumpFor(100);
  }
  EXPECT_TRUE(Until([&] { return closed == 1; })) << "held at " << player->Progress() << " ms";
  EXPECT_EQ(emergEvents, 0);
}

TEST_F(Clipwell, AGrowingFileHaltsForDataResumesAndIsHeardWholeOnce) {
  const fs::path made = dir / "made.ts";
  ASSERT_TRUE(test::MakeTwoPartClip(made, 3, 440, 880));
  std::ifstream in(made, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const fs::path cache = dir / "cache";
  fs::create_directories(cache);
  test::WriteFile(cache / "cache.dat", "[FileSize]\nsong.kxd=" + std::to_string(bytes.size()) + "\n");
  const fs::path song = cache / "song.kxd";
  std::ofstream out(song, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() * 45 / 100));
  out.flush();
  const uint32_t firstWrite = TickCount();

  int emergEvents = 0;
  player->OnEmergChanged = [&] { ++emergEvents; };
  ASSERT_NE(player->OpenFile(song.string(), true), 0);
  ASSERT_TRUE(Until([&] { return !opened.empty(); }));
  ASSERT_TRUE(opened[0]);
  ASSERT_TRUE(Until([&] { return player->Emerg(); }));
  EXPECT_EQ(player->State(), 2);
  EXPECT_EQ(emergEvents, 1);

  // The rest comes after a pause of more than three seconds.
  PumpUntil([] { return false; }, TicksSince(firstWrite) < 3500 ? 3500 - TicksSince(firstWrite) : 0);
  EXPECT_TRUE(player->Emerg());
  out.write(bytes.data() + bytes.size() * 45 / 100,
            static_cast<std::streamsize>(bytes.size() - bytes.size() * 45 / 100));
  out.flush();
  player->TurnPlay();
  EXPECT_FALSE(player->Emerg());
  EXPECT_EQ(player->State(), 1);
  ASSERT_TRUE(Until([&] { return closed == 1; }));
  WavSettled();

  // Every tenth of a second heard is one of the two halves, each about 3 s long.
  const auto audio = ReadWav(wav);
  EXPECT_NEAR(audio.Seconds(), 6.0, 0.6);
  int first = 0, second = 0;
  for (double t = 0; t + 0.1 <= audio.Seconds(); t += 0.1) {
    const double tone = DominantTone(audio.left, audio.rate, 440, 880, t, t + 0.1);
    first += tone == 440;
    second += tone == 880;
  }
  EXPECT_NEAR(first, 30, 4);
  EXPECT_NEAR(second, 30, 4);
}

}  // namespace
}  // namespace korvela
