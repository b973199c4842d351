// The player's side of the protocol against a stand-in host on the real endpoint.
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <functional>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/main_thread.h"
#include "platform/tick_count.h"
#include "player/fake_media_host.h"
#include "player/kk_player.h"
#include "player/main_loop_stall.h"
#include "player/media_channel.h"
#include "support/temp_dir.h"

namespace korvela {
namespace {

using test::FakeMediaHost;

// Answers like a host that has a file with `audioTracks` tracks.
FakeMediaHost::TScript HostWithTracks(int audioTracks, bool answerOpen = true, bool answerPos = true) {
  return [=](const TMediaRecord& r) -> std::vector<TMediaRecord> {
    if (r.Name == "openfile" && answerOpen) return {{"openfile", "1"}};
    if (r.Name == "getplaystate") return {{"getplaystate", "1"}};
    if (r.Name == "getplaypos" && answerPos) return {{"getplaypos", "0"}};
    if (r.Name == "getduration") return {{"getduration", "5000"}};
    if (r.Name == "getaudiotrack") return {{"getaudiotrack", std::to_string(audioTracks)}};
    if (r.Name == "getsounddevices") return {{"getsounddevices", R"([{"Id":"auto","Name":"Auto"}])"}};
    return {};
  };
}

struct Fixture : ::testing::Test {
  test::TempDir dir;
  std::string clip = (dir / "song.kxd").string();
  void SetUp() override { test::WriteFile(clip, "not really a song"); }
};

struct PlayerProtocol : Fixture {};

TEST_F(PlayerProtocol, OpenSendsTheSequenceAndMirrorsTheAnswers) {
  FakeMediaHost host(HostWithTracks(2));
  TKxKKPlayer player;
  std::vector<bool> opened;
  std::vector<int32_t> states, durations;
  player.OnOpenFile = [&](bool r) { opened.push_back(r); };
  player.OnStateChanged = [&](int32_t s) { states.push_back(s); };
  player.OnDurationChanged = [&](int32_t d) { durations.push_back(d); };

  ASSERT_NE(player.OpenFile(clip, true), 0);
  // Everything up to here came before the send returned: no main-loop turn needed.
  const auto got = host.Received();
  const std::vector<std::pair<std::string, std::string>> expected{
      {"getsounddevices", ""}, {"setvolume", "50"}, {"openfile", clip},    {"setvolume", "50"},   {"getplaystate", ""},
      {"getplaypos", ""},      {"getduration", ""}, {"getaudiotrack", ""}, {"setaudiotrack", "2"}};
  ASSERT_GE(got.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(got[i].Name, expected[i].first) << i;
    EXPECT_EQ(got[i].Value, expected[i].second) << i;
  }
  EXPECT_EQ(opened, std::vector<bool>{true});
  EXPECT_FALSE(player.IsOpening());
  EXPECT_EQ(player.State(), 1);
  EXPECT_EQ(player.Duration(), 5000);
  EXPECT_EQ(player.AudioStreamCount(), 2);
  EXPECT_EQ(player.SongdDevices(), R"([{"Id":"auto","Name":"Auto"}])");
  // The progress poll runs on the main thread while the file is open.
  host.ClearReceived();
  PumpUntil([&] { return host.Received().size() >= 3; }, 10000);
  for (const auto& name : host.ReceivedNames()) EXPECT_EQ(name, "getplaypos");
  EXPECT_EQ(states, std::vector<int32_t>{1});
  EXPECT_EQ(durations, std::vector<int32_t>{5000});

  // A stop: "closefile" clears the file's values and ends the poll.
  bool closed = false;
  player.OnCloseFile = [&] { closed = true; };
  host.Push("closefile", "1");
  ASSERT_TRUE(PumpUntil([&] { return closed; }, 10000));
  EXPECT_EQ(player.State(), 0);
  EXPECT_EQ(player.Duration(), 0);
  EXPECT_EQ(player.AudioStreamCount(), 0);
  PumpFor(300);
  host.ClearReceived();
  PumpFor(500);
  EXPECT_TRUE(host.Received().empty());
}

TEST_F(PlayerProtocol, VoiceGoesByTrackOrChannelAsTheVoiceChannelSays) {
  const struct {
    int tracks;
    int voiceChannel;
    bool withVoice;
    const char* name;
    const char* value;
  } cases[] = {{2, 0, true, "setaudiotrack", "1"},   {2, 0, false, "setaudiotrack", "2"},
               {2, 3, true, "setaudiotrack", "2"},   {2, 3, false, "setaudiotrack", "1"},
               {0, 0, true, "setaudiochannel", "1"}, {0, 0, false, "setaudiochannel", "2"},
               {0, 3, true, "setaudiochannel", "2"}, {0, 3, false, "setaudiochannel", "1"}};
  for (const auto& c : cases) {
    FakeMediaHost host(HostWithTracks(c.tracks));
    TKxKKPlayer player;
    player.SetVoiceChannel(c.voiceChannel);
    ASSERT_NE(player.OpenFile(clip, true), 0);
    host.ClearReceived();
    std::vector<bool> voices;
    player.OnVoiceChanged = [&](bool v) { voices.push_back(v); };
    player.BeginUpdate();
    player.SetWithVoice(c.withVoice);
    player.EndUpdate();
    std::vector<TMediaRecord> voiceCommands;
    for (const auto& r : host.Received()) {
      if (r.Name != "getplaypos") voiceCommands.push_back(r);
    }
    ASSERT_EQ(voiceCommands.size(), 1u) << c.tracks << c.voiceChannel << c.withVoice;
    EXPECT_EQ(voiceCommands[0].Name, c.name);
    EXPECT_EQ(voiceCommands[0].Value, c.value);
    EXPECT_EQ(voices, std::vector<bool>{c.withVoice});
  }
}

TEST_F(PlayerProtocol, VolumeAndMuteFollowTheirSendRules) {
  FakeMediaHost host;
  TKxKKPlayer player;
  std::vector<bool> mutes;
  std::vector<int32_t> volumes;
  player.OnMuteChanged = [&](bool m) { mutes.push_back(m); };
  player.OnVolumeChanged = [&](int32_t v) { volumes.push_back(v); };
  auto sent = [&] {
    std::vector<std::string> out;
    for (const auto& r : host.Received()) out.push_back(r.Name + "=" + r.Value);
    host.ClearReceived();
    return out;
  };
  using V = std::vector<std::string>;

  player.SetIsMute(true);
  EXPECT_EQ(sent(), (V{"getsounddevices=", "setvolume=0", "setvolume=0"}));
  player.SetIsMute(true);
  EXPECT_EQ(sent(), V{});
  // A new level while muted is sent and ends the mute.
  player.SetVolume(70);
  EXPECT_EQ(sent(), (V{"setvolume=70", "setvolume=70"}));
  EXPECT_FALSE(player.IsMute());
  player.SetVolume(70);
  player.SetIsMute(false);
  EXPECT_EQ(sent(), V{});
  player.SetIsMute(true);
  player.SetIsMute(false);
  EXPECT_EQ(sent(), (V{"setvolume=0", "setvolume=70"}));
  // While updating, the same values go out again: volume, mute and voice.
  player.BeginUpdate();
  player.SetVolume(70);
  player.SetIsMute(false);
  player.SetWithVoice(false);
  player.EndUpdate();
  EXPECT_EQ(sent(), (V{"setvolume=70", "setvolume=70", "setvolume=70", "setaudiochannel=2"}));
  EXPECT_EQ(mutes, (std::vector<bool>{true, false, true, false, false, false}));
  EXPECT_EQ(volumes, (std::vector<int32_t>{70, 70}));
}

TEST_F(PlayerProtocol, AnswersDriveStateAndEventsOnlyOnChange) {
  FakeMediaHost host(HostWithTracks(0, true, false));
  TKxKKPlayer player;
  ASSERT_NE(player.OpenFile(clip, true), 0);
  int emergEvents = 0;
  std::vector<int32_t> states, progress, durations;
  player.OnEmergChanged = [&] { ++emergEvents; };
  player.OnStateChanged = [&](int32_t s) { states.push_back(s); };
  player.OnProgressChanged = [&](int32_t p) { progress.push_back(p); };
  player.OnDurationChanged = [&](int32_t d) { durations.push_back(d); };
  auto answer = [&](const std::string& n, const std::string& v) {
    host.Push(n, v);
    PumpFor(150);
  };

  answer("halfbreak", "1");
  EXPECT_TRUE(player.Emerg());
  EXPECT_EQ(player.State(), 2);
  // Going on after a halt asks the host to restore, and counts as playing at once.
  host.ClearReceived();
  player.TurnPlay();
  EXPECT_EQ(host.ReceivedNames().at(0), "restoreplay");
  EXPECT_FALSE(player.Emerg());
  EXPECT_EQ(player.State(), 1);
  answer("pause", "1");
  EXPECT_EQ(player.State(), 2);
  answer("play", "1");
  answer("play", "0");  // not done: nothing changes
  answer("getplaystate", "1");
  answer("getplaystate", "2x");
  EXPECT_EQ(player.State(), 1);
  answer("getplaypos", "1500");
  answer("getplaypos", "1500");
  answer("getplaypos", "abc");
  EXPECT_EQ(player.Progress(), 1500);
  answer("getduration", "7000");
  answer("getduration", "7000");
  answer("nosuchanswer", "1");
  EXPECT_EQ(emergEvents, 2);
  EXPECT_EQ(states, (std::vector<int32_t>{2, 1, 2, 1}));
  EXPECT_EQ(progress, std::vector<int32_t>{1500});
  EXPECT_EQ(durations, std::vector<int32_t>{7000});
  // Asking for the position already held sends nothing; another one is sent.
  host.ClearReceived();
  player.SetProgress(1500);
  player.SetProgress(3000);
  auto got = host.Received();
  got.erase(std::remove_if(got.begin(), got.end(), [](const TMediaRecord& r) { return r.Name == "getplaypos"; }),
            got.end());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Name, "setplaypos");
  EXPECT_EQ(got[0].Value, "3000");
}

TEST_F(PlayerProtocol, OpenFailuresReportWithoutSendingWhatNeedNotBeSent) {
  FakeMediaHost host(HostWithTracks(0, /*answerOpen=*/false));
  TKxKKPlayer player;
  std::vector<bool> opened;
  player.OnOpenFile = [&](bool r) { opened.push_back(r); };
  // A missing file: failure, nothing sent.
  EXPECT_EQ(player.OpenFile((dir / "missing.kxd").string(), true), 0);
  EXPECT_EQ(opened, std::vector<bool>{false});
  EXPECT_TRUE(host.Received().empty());
  // Two opens without waiting: the second finds the first outstanding.
  EXPECT_NE(player.OpenFile(clip, false), 0);
  EXPECT_TRUE(player.IsOpening());
  EXPECT_EQ(player.OpenFile(clip, false), 0);
  EXPECT_EQ(host.ReceivedNames(), (std::vector<std::string>{"getsounddevices", "setvolume", "openfile"}));
  EXPECT_EQ(opened, std::vector<bool>{false});
  // With Wait it waits for the outstanding open (2 s at most), then goes on.
  const uint32_t start = TickCount();
  EXPECT_NE(player.OpenFile(clip, true), 0);
  EXPECT_GE(TicksSince(start), TKxPPPlayer::kOpenWaitMs - 100);
  EXPECT_EQ(host.ReceivedNames(), (std::vector<std::string>{"getsounddevices", "setvolume", "openfile", "openfile"}));
  host.Push("openfile", "0");
  ASSERT_TRUE(PumpUntil([&] { return opened.size() == 2; }, 10000));
  EXPECT_FALSE(opened[1]);
  EXPECT_FALSE(player.IsOpening());
}

// A missing host costs a command one look, never a wait: the main thread goes on.
// A host found later is told the player's volume before the command that found it.
TEST_F(PlayerProtocol, CommandsNeverWaitForAMissingHost) {
  TKxKKPlayer player;
  std::vector<bool> opened;
  player.OnOpenFile = [&](bool r) { opened.push_back(r); };
  const uint32_t start = TickCount();
  EXPECT_EQ(player.OpenFile(clip, false), 0);
  for (int i = 0; i < 20; ++i) player.TurnPause();
  EXPECT_LT(TicksSince(start), 50u);
  EXPECT_EQ(opened, std::vector<bool>{false});
  EXPECT_FALSE(player.IsOpening());

  auto host = std::make_unique<FakeMediaHost>();
  player.TurnPause();
  EXPECT_EQ(host->ReceivedNames(), (std::vector<std::string>{"getsounddevices", "setvolume", "pause"}));
  // Gone: the next command fails at once; a host that listens again is found.
  host.reset();
  const uint32_t gone = TickCount();
  player.TurnPause();
  EXPECT_LT(TicksSince(gone), 50u);
  host = std::make_unique<FakeMediaHost>();
  player.TurnPause();
  EXPECT_EQ(host->ReceivedNames(), (std::vector<std::string>{"getsounddevices", "setvolume", "pause"}));
}

// A host that stops taking commands (a stopped process) does not hold the main
// thread: commands go on returning at once, and within the receipt time the link
// is dropped, its owner is asked to replace it and the open file counts as closed.
TEST_F(PlayerProtocol, AStuckHostIsGivenUpWithoutHoldingTheMainThread) {
  FakeMediaHost host(HostWithTracks(2));
  TKxKKPlayer player;
  ASSERT_NE(player.OpenFile(clip, true), 0);
  ASSERT_TRUE(PumpUntil([&] { return player.State() == 1; }, 10000));
  int unresponsive = 0;
  bool closed = false;
  player.OnHostUnresponsive = [&] { ++unresponsive; };
  player.OnCloseFile = [&] { closed = true; };
  host.Hang();
  // The progress poll keeps sending every 200 ms; the page's calls go on too.
  uint32_t longestCall = 0;
  const uint32_t stall = test::LongestStall(TMediaChannel::kAckTimeoutMs + 1500, [&] {
    const uint32_t before = TickCount();
    player.SetVolume(player.Volume() == 40 ? 60 : 40);
    longestCall = std::max(longestCall, TicksSince(before));
  });
  // The calls themselves never wait for the host; the loop's turns may also wait
  // for a loaded machine's scheduler.
  EXPECT_LT(longestCall, 50u);
  EXPECT_LT(stall, 100u);
  EXPECT_EQ(unresponsive, 1);
  EXPECT_TRUE(closed);
  EXPECT_EQ(player.State(), 0);
}

// A host that ends with a file open closes that file; one that ends while a file
// opens fails the open. Both are heard through the main loop, with no command sent.
TEST_F(PlayerProtocol, AHostThatEndsClosesWhatItHadOpen) {
  TKxKKPlayer player;
  std::vector<bool> opened;
  bool closed = false;
  player.OnOpenFile = [&](bool r) { opened.push_back(r); };
  player.OnCloseFile = [&] { closed = true; };
  {
    FakeMediaHost host(HostWithTracks(2));
    ASSERT_NE(player.OpenFile(clip, true), 0);
    ASSERT_TRUE(PumpUntil([&] { return player.State() == 1; }, 10000));
  }
  ASSERT_TRUE(PumpUntil([&] { return closed; }, 2000));
  EXPECT_EQ(player.State(), 0);
  {
    FakeMediaHost host(HostWithTracks(2, /*answerOpen=*/false));
    ASSERT_NE(player.OpenFile(clip, true), 0);
    EXPECT_TRUE(player.IsOpening());
  }
  ASSERT_TRUE(PumpUntil([&] { return opened.size() == 2; }, 2000));
  EXPECT_FALSE(opened.back());
  EXPECT_FALSE(player.IsOpening());
}

// The device list is asked for whenever a command finds a host, and follows what
// the host tells of changes on its own.
TEST_F(PlayerProtocol, SoundDevicesFollowTheHost) {
  auto hostWith = [](const std::string& list) {
    return [list](const TMediaRecord& r) -> std::vector<TMediaRecord> {
      if (r.Name == "getsounddevices") return {{"getsounddevices", list}};
      return {};
    };
  };
  const std::string first = R"([{"Id":"a","Name":"A"}])";
  const std::string plugged = R"([{"Id":"a","Name":"A"},{"Id":"usb","Name":"USB"}])";
  const std::string other = R"([{"Id":"b","Name":"B"}])";
  TKxKKPlayer player;
  {
    FakeMediaHost host(hostWith(first));
    player.TurnPause();
    EXPECT_EQ(player.SongdDevices(), first);
    player.TurnPause();
    EXPECT_EQ(host.ReceivedNames(), (std::vector<std::string>{"getsounddevices", "setvolume", "pause", "pause"}));
    host.Push("getsounddevices", plugged);
    ASSERT_TRUE(PumpUntil([&] { return player.SongdDevices() == plugged; }, 10000));
  }
  // A host started again is a host found again.
  FakeMediaHost again(hostWith(other));
  player.TurnPause();
  EXPECT_EQ(player.SongdDevices(), other);
  EXPECT_EQ(again.ReceivedNames(), (std::vector<std::string>{"getsounddevices", "setvolume", "pause"}));
}

}  // namespace
}  // namespace korvela
