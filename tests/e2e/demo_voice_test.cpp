// The demo's stereo songs in the media host: with the voice channel their address
// answer gives, the vocal is heard on both sides until the voice is switched off,
// and then only the accompaniment.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <curl/curl.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/main_thread.h"
#include "player/kk_player.h"
#include "player/media_host_process.h"
#include "player/wav_probe.h"
#include "support/ref_service.h"
#include "support/temp_dir.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr uint32_t kLong = 60000;  // a loaded machine

// The song's address answer from the service.
Json SongAddress(const test::RefService& service, const std::string& number) {
  std::string body;
  const std::string form = "VER=1.0&CMD=GET_SONGADDR&PARAMS=" + Json{{"SongNumber", number}}.dump();
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, service.Url("/telnet").c_str());
  curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, form.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  // The unary plus turns the lambda into a plain function pointer, which the variadic
  // curl_easy_setopt needs. The answer may come in pieces, so each is appended; returning another
  // count than the one received would abort the transfer.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
      });
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  // With exceptions off, a body that is not JSON, such as an empty one, gives a discarded value,
  // and the caller's at() then throws.
  return Json::parse(body, nullptr, false);
}

TEST(DemoVoice, StereoSongsSingUntilTheVoiceIsSwitchedOff) {
  const fs::path root = KORVELA_DEMO_ROOT;
  const Json held = Json::parse(test::ReadFile(root / "demo-songs.json"));
  test::RefService service(root);
  int stereo = 0;
  for (const Json& song : held.at("Songs")) {
    if (song.at("Audio") != "stereo") continue;
    ++stereo;
    const std::string number = song.at("SongNumber");
    const double hz = song.at("VocalHz");
    SCOPED_TRACE(number);
    const Json address = SongAddress(service, number);
    const std::string url = address.at("FileUrl"), prefix = service.Url("/");
    // What follows this prefix is taken below as a path under `root`, so the song is opened from
    // disk.
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;

    // A fresh folder for each song keeps an earlier recording out of the seconds counted below.
    test::TempDir dir;
    const fs::path wav = dir / "heard.wav";
    ::setenv("KORVELA_MEDIA_HEADLESS", "1", 1);
    ::setenv("KORVELA_MEDIA_WAV", wav.c_str(), 1);
    TMediaHostProcess host;
    ASSERT_TRUE(host.Start(KORVELA_CLIPWELL_PATH));
    TKxKKPlayer player;
    bool opened = false;
    player.OnOpenFile = [&](bool r) { opened = r; };
    player.SetVoiceChannel(address.at("VoiceChannel").get<int32_t>());
    player.SetWithVoice(true);
    ASSERT_NE(player.OpenFile((root / url.substr(prefix.size())).string(), true), 0);
    // A nonzero return from OpenFile is not enough: the callback has to report success too.
    ASSERT_TRUE(PumpUntil([&] { return opened; }, kLong));
    EXPECT_EQ(player.AudioStreamCount(), 0);  // one track: switched by channel
    // Four seconds let the sung window start at least one second in: with mark at 4, it runs from
    // 1 to 3.7 and the later one from 5.5 to 7.5, leaving the switch itself out of both.
    ASSERT_TRUE(PumpUntil([&] { return test::WavSeconds(wav) >= 4; }, kLong));
    const double mark = test::WavSeconds(wav);
    player.SetWithVoice(false);
    ASSERT_TRUE(PumpUntil([&] { return test::WavSeconds(wav) >= mark + 3.5; }, kLong));
    const test::WavAudio audio = test::ReadWav(wav);
    // Each side is measured alone, so a vocal left on just one of them still fails.
    for (const auto* side : {&audio.left, &audio.right}) {
      const double sung = test::TonePower(*side, audio.rate, hz, mark - 3, mark - 0.3);
      const double after = test::TonePower(*side, audio.rate, hz, mark + 1.5, mark + 3.5);
      // The floor matters when `after` is zero, as any trace of the tone would then pass the
      // ratio.
      EXPECT_GT(sung, 1e-6);
      EXPECT_GT(sung, 100 * after);
    }
    player.CloseFile();
    host.Stop();
  }
  // Without this count, a catalogue with no stereo songs would pass unchecked.
  EXPECT_GE(stereo, 2);
}

}  // namespace
}  // namespace korvela
