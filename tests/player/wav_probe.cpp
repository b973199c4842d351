/*
 * Makes short clips with known tones by running ffmpeg, and measures the sound in WAV files. Clip
 * makers join inputs, filters and encoder options into one shell command and return whether it
 * succeeded. ReadWav turns a file into left and right samples, and the measuring functions take
 * one channel, its rate and a window in seconds. Windows are held to the samples present, and a
 * result of 0 stands for nothing found.
 */
#include "player/wav_probe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

namespace korvela::test {
namespace {

// ReadWav walks no chunks: samples must start right after a plain 44-byte header.
constexpr size_t kHeader = 44;
constexpr double kPi = 3.14159265358979323846;

// Output is thrown away, so the exit status is the sole sign of failure; a missing ffmpeg also
// gives false.
bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Input 0 in the makers that use it, which is why their sound inputs count from 1. The trailing
// space lets the parts be chained.
std::string Video(double seconds) {
  return "-f lavfi -i color=c=black:s=64x36:r=10:d=" + std::to_string(seconds) + " ";
}

std::string Sine(int hz, double seconds) {
  return "-f lavfi -i sine=f=" + std::to_string(hz) + ":r=48000:d=" + std::to_string(seconds) + " ";
}

const char* kEncode = "-c:v mpeg2video -c:a mp2 -b:a 192k -f mpegts ";

// Returns the first index and sets end to one past the last. At 48000 Hz, 0.5 to 1 s gives 24000
// and 48000. A reversed window is not put right, so callers test end <= begin.
size_t Range(const std::vector<float>& s, int rate, double from, double to, size_t& end) {
  const size_t begin = std::min(s.size(), static_cast<size_t>(std::max(0.0, from) * rate));
  end = std::min(s.size(), static_cast<size_t>(std::max(0.0, to) * rate));
  return begin;
}

}  // namespace

WavAudio ReadWav(const std::filesystem::path& file) {
  WavAudio audio;
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing or too short file gives empty channels, for which the power and loudness functions
  // return 0.
  if (bytes.size() < kHeader) return audio;
  // Unsigned bytes keep values above 127 from turning negative before they are shifted together.
  const auto* h = reinterpret_cast<const unsigned char*>(bytes.data());
  audio.rate = static_cast<int>(h[24] | h[25] << 8 | h[26] << 16 | h[27] << 24);
  // Four bytes make one frame, two 16-bit samples; a partial frame at the end is dropped.
  const size_t frames = (bytes.size() - kHeader) / 4;
  audio.left.resize(frames);
  audio.right.resize(frames);
  for (size_t i = 0; i < frames; ++i) {
    const unsigned char* f = h + kHeader + 4 * i;
    // The cast to int16_t brings the sign back: bytes FF FF read as 65535 become -1. Dividing by
    // 32768 puts samples in [-1, 1).
    audio.left[i] = static_cast<int16_t>(f[0] | f[1] << 8) / 32768.0f;
    audio.right[i] = static_cast<int16_t>(f[2] | f[3] << 8) / 32768.0f;
  }
  return audio;
}

// Works from the file size alone and assumes 48000 Hz 16-bit stereo, whatever the header says:
// 384044 bytes are 2 seconds.
double WavSeconds(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size < kHeader) return 0;
  return static_cast<double>(size - kHeader) / (48000.0 * 4);
}

// A Goertzel filter, which measures one frequency without a full transform. Dividing by n squared
// makes the result independent of window length: a steady tone of amplitude A gives about A*A/4,
// so 0.5 gives about 0.0625.
double TonePower(const std::vector<float>& samples, int rate, double frequency, double from, double to) {
  size_t end = 0;
  const size_t begin = Range(samples, rate, from, to, end);
  if (end <= begin) return 0;
  const double coeff = 2 * std::cos(2 * kPi * frequency / rate);
  double s1 = 0, s2 = 0;
  for (size_t i = begin; i < end; ++i) {
    const double s0 = samples[i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double n = static_cast<double>(end - begin);
  return (s1 * s1 + s2 * s2 - coeff * s1 * s2) / (n * n);
}

double Rms(const std::vector<float>& samples, int rate, double from, double to) {
  size_t end = 0;
  const size_t begin = Range(samples, rate, from, to, end);
  if (end <= begin) return 0;
  double sum = 0;
  for (size_t i = begin; i < end; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return std::sqrt(sum / static_cast<double>(end - begin));
}

// One tone must have over ten times the other's power and pass a floor of 1e-6, about amplitude
// 0.002. Silence or an even mix gives 0.
double DominantTone(const std::vector<float>& samples, int rate, double f1, double f2, double from, double to) {
  const double p1 = TonePower(samples, rate, f1, from, to);
  const double p2 = TonePower(samples, rate, f2, from, to);
  if (p1 > 10 * p2 && p1 > 1e-6) return f1;
  if (p2 > 10 * p1 && p2 > 1e-6) return f2;
  return 0;
}

namespace {
// The sample indexes of [from, to) seconds, held to the samples present.
std::pair<size_t, size_t> Span(const std::vector<float>& samples, int rate, double from, double to) {
  // Clamps before the cast, since turning a negative double into size_t is undefined.
  const auto clamp = [&](double seconds) {
    return static_cast<size_t>(std::clamp(seconds * rate, 0.0, static_cast<double>(samples.size())));
  };
  return {clamp(from), clamp(to)};
}
}  // namespace

// Counts upward zero crossings, so it suits a single clean tone; noise or a second tone can add
// crossings.
double ToneFrequency(const std::vector<float>& samples, int rate, double from, double to) {
  const auto [begin, end] = Span(samples, rate, from, to);
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = begin + 1; i < end; ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      // Where the line between the two samples meets zero.
      const double at = static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2 || last <= first) return 0;
  // N crossings enclose N - 1 periods: three crossings spanning 96 samples at 48000 Hz give 2 *
  // 48000 / 96 = 1000 Hz.
  return (crossings - 1) * rate / (last - first);
}

double LongestQuiet(const std::vector<float>& samples, int rate, double from, double to, float level) {
  const auto [begin, end] = Span(samples, rate, from, to);
  size_t longest = 0, run = 0;
  for (size_t i = begin; i < end; ++i) {
    // A sample exactly at level counts as quiet; a louder one starts the run afresh.
    run = std::fabs(samples[i]) <= level ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return static_cast<double>(longest) / rate;
}

double SoundingSpan(const std::vector<float>& samples, int rate, double from, double to, float level) {
  const auto [begin, end] = Span(samples, rate, from, to);
  // These starting values leave first above last if no sample in a non-empty window is loud, which
  // yields 0. Quiet gaps between the first and last loud samples count towards the span.
  size_t first = end, last = begin;
  for (size_t i = begin; i < end; ++i) {
    if (std::fabs(samples[i]) <= level) continue;
    first = std::min(first, i);
    last = i;
  }
  return first < last ? static_cast<double>(last - first) / rate : 0;
}

// Mapping both sines separately keeps them as two audio tracks instead of mixing them.
bool MakeTwoTrackClip(const std::filesystem::path& file, double seconds, int track1Hz, int track2Hz) {
  return Run("ffmpeg -nostdin -v error -y " + Video(seconds) + Sine(track1Hz, seconds) + Sine(track2Hz, seconds) +
             "-map 0 -map 1 -map 2 " + kEncode + Quote(file));
}

bool MakeStereoClip(const std::filesystem::path& file, double seconds, int leftHz, int rightHz) {
  return Run("ffmpeg -nostdin -v error -y " + Video(seconds) + Sine(leftHz, seconds) + Sine(rightHz, seconds) +
             "-filter_complex '[1][2]join=inputs=2:channel_layout=stereo[a]' -map 0 -map '[a]' " + kEncode +
             Quote(file));
}

bool MakeSolidClip(const std::filesystem::path& file, double seconds, uint32_t rgb, int hz) {
  char colour[16];
  // The mask holds the text to eight characters, which fits the buffer.
  std::snprintf(colour, sizeof colour, "0x%06x", static_cast<unsigned>(rgb & 0xffffff));
  return Run(std::string("ffmpeg -nostdin -v error -y -f lavfi -i color=c=") + colour + ":s=320x180:r=10:d=" +
             std::to_string(seconds) + " " + Sine(hz, seconds) + "-map 0 -map 1 -ac 2 " + kEncode + Quote(file));
}

// The picture runs for both halves: with halfSeconds 3, the first tone fills 0 to 3 s and the
// second 3 to 6 s.
bool MakeTwoPartClip(const std::filesystem::path& file, double halfSeconds, int firstHz, int secondHz) {
  return Run("ffmpeg -nostdin -v error -y " + Video(2 * halfSeconds) + Sine(firstHz, halfSeconds) +
             Sine(secondHz, halfSeconds) + "-filter_complex '[1][2]concat=n=2:v=0:a=1[a]' -map 0 -map '[a]' " +
             kEncode + Quote(file));
}

// The fixed mux rate pads the stream, so even a black picture gives a large file: 8000000 bits per
// second for 2 s is about 2 MB.
bool MakeBulkyClip(const std::filesystem::path& file, double seconds, int hz, int bitsPerSecond) {
  return Run("ffmpeg -nostdin -v error -y " + Video(seconds) + Sine(hz, seconds) + "-map 0 -map 1 -ac 2 " + kEncode +
             "-muxrate " + std::to_string(bitsPerSecond) + " " + Quote(file));
}

// Here the bulk is real video data, not padding: equal minimum and maximum rates hold the moving
// test picture to the asked rate, with a buffer of half a second.
bool MakeDenseClip(const std::filesystem::path& file, double seconds, int hz, int videoBitsPerSecond) {
  const std::string rate = std::to_string(videoBitsPerSecond);
  return Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=640x360:r=25:d=" + std::to_string(seconds) + " " +
             Sine(hz, seconds) + "-map 0 -map 1 -ac 2 -c:v mpeg2video -b:v " + rate + " -minrate " + rate +
             " -maxrate " + rate + " -bufsize " + std::to_string(videoBitsPerSecond / 2) +
             " -c:a mp2 -b:a 192k -f mpegts " + Quote(file));
}

// Measures the left channel and reads the whole file on each call.
double TonePower(const std::filesystem::path& wav, double frequency, double from, double to) {
  const WavAudio audio = ReadWav(wav);
  return TonePower(audio.left, audio.rate, frequency, from, to);
}

}  // namespace korvela::test
