// The voice path on a real sound server: what is sung into the microphone comes out
// of the room's speakers, with the echo chosen, its level on the meter, and the
// input following the system's devices.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <deque>
#include <map>

#include "platform/main_thread.h"
#include "platform/tick_count.h"
#include "voice/voice_engine.h"
#include "voice/voice_room.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;
using test::MicRunning;
using test::Tracks;
using test::VoiceRoom;

constexpr int kFL = 0, kRL = 2, kRR = 3;  // room left; the mic; the reference

// Plays `clicks` into the mic (and the reference) and returns the hub as recorded.
Tracks SingInto(VoiceRoom& room, const Tracks& clicks, const std::string& name) {
  const fs::path song = room.dir() / (name + "-sung.wav");
  const fs::path heard = room.dir() / (name + "-heard.wav");
  test::WriteWav(song, clicks);
  EXPECT_TRUE(room.StartListening(heard));
  PumpFor(300);
  const pid_t player = room.StartSinging(song);
  // The main loop runs meanwhile, as in the program.
  bool done = false;
  PumpUntil(
      [&] {
        int status = 0;
        done = ::waitpid(player, &status, WNOHANG) == player;
        return done;
      },
      30000);
  EXPECT_TRUE(done);
  PumpFor(600);
  room.StopListening();
  return test::ReadTracks(heard);
}

// For each reference click, the delay to the first click in the room after it.
std::vector<double> Delays(const Tracks& heard) {
  std::vector<double> delays;
  const auto reference = test::Onsets(heard.channels[kRR], heard.rate, 0.1f);
  const auto out = test::Onsets(heard.channels[kFL], heard.rate, 0.1f, 0.05);
  for (double r : reference) {
    auto after = std::lower_bound(out.begin(), out.end(), r);
    if (after != out.end() && *after - r < 0.3) delays.push_back(*after - r);
  }
  return delays;
}

// The server's indexes of the voice's own streams, in and out.
std::string VoiceStreams(VoiceRoom& room) {
  std::string ids;
  for (const char* kind : {"sink-inputs", "source-outputs"}) {
    const auto list = room.server().Pactl(std::string("list ") + kind);
    if (!list) return {};
    // Blocks start "Sink Input #12" / "Source Output #3"; the voice's name "Korvela ..." follows.
    size_t at = 0;
    while ((at = list->find('#', at)) != std::string::npos) {
      const size_t end = list->find('\n', at);
      const size_t next = list->find('#', end);
      const std::string block = list->substr(at, next == std::string::npos ? std::string::npos : next - at);
      if (block.find("Korvela") != std::string::npos) ids += list->substr(at, end - at) + " ";
      at = end;
    }
  }
  return ids;
}

std::vector<double> Every(double from, double step, int count) {
  std::vector<double> times;
  for (int i = 0; i < count; ++i) times.push_back(from + i * step);
  return times;
}

TEST(VoiceMonitoring, AClickInTheMicComesOutOfTheRoomOnlyWhileTheMicIsOn) {
  VoiceRoom room;
  ASSERT_TRUE(room.Ready());
  TVoiceEngine engine;
  const Tracks clicks = test::Clicks(Every(0.3, 0.4, 10), 4.4, {kRL, kRR});

  // Off: the room stays silent.
  Tracks heard = SingInto(room, clicks, "off");
  ASSERT_EQ(test::Onsets(heard.channels[kRR], heard.rate, 0.1f).size(), 10u);
  EXPECT_TRUE(test::Onsets(heard.channels[kFL], heard.rate, 0.1f).empty());

  // On: every click comes out, soon after it was sung.
  ASSERT_TRUE(MicRunning(engine));
  heard = SingInto(room, clicks, "on");
  std::vector<double> delays = Delays(heard);
  ASSERT_EQ(delays.size(), 10u);
  std::sort(delays.begin(), delays.end());
  std::printf("mic -> room delay: median %.1f ms, max %.1f ms (own buffering %d ms)\n", delays[5] * 1000,
              delays.back() * 1000, TVoiceEngine::kOwnBufferingMs);
  EXPECT_LT(delays[5], 0.15);

  // Without monitoring the room is silent again, the mic still measured.
  int levels = 0;
  engine.OnLevel = [&](int level) { levels += level > 30; };
  engine.SetMonitoring(false);
  heard = SingInto(room, clicks, "unmonitored");
  EXPECT_TRUE(test::Onsets(heard.channels[kFL], heard.rate, 0.1f).empty());
  EXPECT_GT(levels, 0);
  engine.SetMonitoring(true);

  // Off again: silent, and the input is released.
  engine.SetMic(false);
  EXPECT_FALSE(engine.MicOn());
  heard = SingInto(room, clicks, "off-again");
  EXPECT_TRUE(test::Onsets(heard.channels[kFL], heard.rate, 0.1f).empty());
  auto outputs = room.server().Pactl("list short source-outputs");
  ASSERT_TRUE(outputs);
  EXPECT_EQ(outputs->find("Korvela"), std::string::npos) << *outputs;
}

// Each preset's tail: the energy from 100 to 700 ms after a click, against the click's own.
TEST(VoiceEcho, EachPresetLeavesItsTailAndChangingItLeavesNoGap) {
  VoiceRoom room;
  ASSERT_TRUE(room.Ready());
  TVoiceEngine engine;
  ASSERT_TRUE(MicRunning(engine));
  const Tracks click = test::Clicks({0.3}, 1.3, {kRL, kRR});
  std::map<TEchoPreset, double> tail;
  for (auto preset : {TEchoPreset::Off, TEchoPreset::Room, TEchoPreset::Hall, TEchoPreset::Stage}) {
    engine.SetEcho(preset, 100);
    const Tracks heard = SingInto(room, click, std::string(EchoPresetName(preset)));
    const auto onsets = test::Onsets(heard.channels[kFL], heard.rate, 0.1f);
    ASSERT_FALSE(onsets.empty()) << EchoPresetName(preset);
    const double at = onsets[0];
    const double direct = test::Energy(heard.channels[kFL], heard.rate, at, at + 0.01);
    tail[preset] = test::Energy(heard.channels[kFL], heard.rate, at + 0.1, at + 0.7) / direct;
    std::printf("echo %s: tail energy %.4f of the click's\n", std::string(EchoPresetName(preset)).c_str(),
                tail[preset]);
  }
  EXPECT_LT(tail[TEchoPreset::Off], 0.001);
  EXPECT_GT(tail[TEchoPreset::Room], tail[TEchoPreset::Off]);
  EXPECT_GT(tail[TEchoPreset::Hall], 4 * tail[TEchoPreset::Room]);
  EXPECT_GT(tail[TEchoPreset::Stage], 4 * tail[TEchoPreset::Room]);

  // A held note while the echo changes ten times: it never drops out.
  Tracks note;
  note.channels.assign(4, std::vector<float>(note.rate * 3, 0.0f));
  for (size_t i = 0; i < note.channels[kRL].size(); ++i) {
    note.channels[kRL][i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / note.rate));
  }
  const fs::path song = room.dir() / "note.wav", heardFile = room.dir() / "note-heard.wav";
  test::WriteWav(song, note);
  ASSERT_TRUE(room.StartListening(heardFile));
  const std::string streamsBefore = VoiceStreams(room);
  ASSERT_FALSE(streamsBefore.empty());
  const pid_t player = room.StartSinging(song);
  const TEchoPreset cycle[] = {TEchoPreset::Hall, TEchoPreset::Off, TEchoPreset::Stage, TEchoPreset::Room};
  for (int i = 0; i < 10; ++i) {
    PumpFor(200);
    engine.SetEcho(cycle[i % 4], 30 + 7 * i);
  }
  ASSERT_TRUE(test::SoundServer::WaitPlayed(player));
  PumpFor(300);
  room.StopListening();
  const Tracks heard = test::ReadTracks(heardFile);
  const auto& left = heard.channels[kFL];
  const auto start = test::Onsets(left, heard.rate, 0.05f);
  ASSERT_FALSE(start.empty());
  // The note sounds all along (a 440 Hz wave dips below the level for well under a
  // millisecond at a time); a busy machine may starve the 10 ms output buffer now and
  // then, which is no restart: the stream check below tells those apart.
  size_t loud = 0, all = 0;
  for (size_t i = static_cast<size_t>(start[0] * heard.rate);
       i < left.size() && i < static_cast<size_t>((start[0] + 2.8) * heard.rate); i += heard.rate / 1000) {
    float peak = 0;
    for (size_t j = i; j < i + heard.rate / 1000 && j < left.size(); ++j) peak = std::max(peak, std::fabs(left[j]));
    loud += peak >= 0.05f;
    ++all;
  }
  ASSERT_GT(all, 2000u);
  EXPECT_GT(static_cast<double>(loud) / all, 0.9) << loud << " of " << all << " ms sounded";
  // And the voice is the same stream on the server as before the changes.
  EXPECT_EQ(VoiceStreams(room), streamsBefore);
}

TEST(VoiceMeter, TheMeterFollowsTheVoiceAtMostTwentyTimesASecond) {
  VoiceRoom room;
  ASSERT_TRUE(room.Ready());
  TVoiceEngine engine;
  ASSERT_TRUE(MicRunning(engine));
  std::vector<std::pair<uint32_t, int>> told;
  engine.OnLevel = [&](int level) { told.emplace_back(TickCount(), level); };
  PumpFor(1500);
  const size_t silentCount = told.size();
  Tracks note;
  note.channels.assign(4, std::vector<float>(note.rate * 2, 0.0f));
  for (size_t i = 0; i < note.channels[kRL].size(); ++i) {
    note.channels[kRL][i] = 0.7f * static_cast<float>(std::sin(2 * M_PI * 300.0 * i / note.rate));
  }
  const fs::path song = room.dir() / "meter.wav";
  test::WriteWav(song, note);
  const pid_t player = room.StartSinging(song);
  PumpFor(2500);
  ASSERT_TRUE(test::SoundServer::WaitPlayed(player));

  ASSERT_GE(silentCount, 20u);
  for (size_t i = 0; i < silentCount; ++i) EXPECT_LT(told[i].second, 10) << i;
  const int loudest = std::max_element(told.begin() + silentCount, told.end(), [](auto& a, auto& b) {
                        return a.second < b.second;
                      })->second;
  EXPECT_GT(loudest, 80);
  // Never more than 20 in any second; close to 20 while it runs.
  for (size_t i = 0; i < told.size(); ++i) {
    size_t within = 0;
    for (size_t j = i; j < told.size() && told[j].first - told[i].first < 1000; ++j) ++within;
    EXPECT_LE(within, 20u) << "from the level told at " << i;
  }
  EXPECT_GE(told.size(), 60u);
}

TEST(VoiceDevices, AnInputThatAppearsIsListedAndOneThatGoesAwayFallsBackToTheDefault) {
  VoiceRoom room;
  ASSERT_TRUE(room.Ready());
  TVoiceEngine engine;
  auto listed = [&](const std::string& id) {
    const auto& list = engine.InputDevices();
    return std::any_of(list.begin(), list.end(), [&](const TInputDevice& d) { return d.id == id; });
  };
  int changes = 0;
  engine.OnInputDevicesChanged = [&] { ++changes; };
  EXPECT_TRUE(PumpUntil([&] { return listed("mic"); }, 5000));
  EXPECT_FALSE(listed("hub.monitor"));  // a speaker's monitor is no input

  const int second = room.AddMic("second_mic");
  ASSERT_GE(second, 0);
  ASSERT_TRUE(PumpUntil([&] { return listed("second_mic"); }, 5000));
  EXPECT_GT(changes, 0);

  engine.SetInputDevice("second_mic");
  ASSERT_TRUE(MicRunning(engine));
  const Tracks clicks = test::Clicks(Every(0.3, 0.4, 4), 2.0, {kRL, kRR});
  EXPECT_EQ(Delays(SingInto(room, clicks, "second")).size(), 4u);
  auto outputs = room.server().Pactl("list source-outputs");
  ASSERT_TRUE(outputs);

  std::vector<std::string> fellBack;
  engine.OnInputFellBack = [&](const std::string& id) { fellBack.push_back(id); };
  ASSERT_TRUE(room.server().UnloadModule(second));
  ASSERT_TRUE(PumpUntil([&] { return !fellBack.empty() && !listed("second_mic"); }, 5000));
  EXPECT_EQ(fellBack, std::vector<std::string>{"second_mic"});
  EXPECT_EQ(engine.InputDevice(), "");
  EXPECT_TRUE(engine.MicOn());
  PumpFor(500);
  EXPECT_EQ(Delays(SingInto(room, clicks, "default")).size(), 4u);

  // A remembered input that is not there at all: the default, at once.
  fellBack.clear();
  engine.SetInputDevice("unplugged_mic");
  EXPECT_TRUE(PumpUntil([&] { return !fellBack.empty(); }, 5000));
  EXPECT_EQ(fellBack, std::vector<std::string>{"unplugged_mic"});
  EXPECT_TRUE(engine.MicOn());
  // The mic was built anew on the default: sing once it listens (slow under sanitizers).
  bool listening = false;
  engine.OnLevel = [&](int) { listening = true; };
  EXPECT_TRUE(PumpUntil([&] { return listening; }, 20000));
  engine.OnLevel = nullptr;
  PumpFor(300);
  EXPECT_EQ(Delays(SingInto(room, clicks, "after-unplugged")).size(), 4u);
}

TEST(VoiceMicrophone, WithNoSoundServerTheMicSaysWhyAndStaysOff) {
  test::TempDir dir;
  ::setenv("PULSE_SERVER", ("unix:" + (dir / "nowhere").string()).c_str(), 1);
  TVoiceEngine engine;
  std::string error;
  engine.OnError = [&](const std::string& why) { error = why; };
  EXPECT_FALSE(engine.SetMic(true));
  EXPECT_FALSE(engine.MicOn());
  EXPECT_FALSE(error.empty());
  ::unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace korvela
