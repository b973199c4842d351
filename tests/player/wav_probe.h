#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korvela::test {

// The 16-bit stereo WAV that clipwell writes, read back for listening.
struct WavAudio {
  int rate = 0;
  std::vector<float> left, right;  // -1..1
  double Seconds() const { return rate > 0 ? static_cast<double>(left.size()) / rate : 0; }
};

// Reads the samples present now (the header's sizes are ignored: the file may
// still be growing).
WavAudio ReadWav(const std::filesystem::path& file);
// Seconds of audio written so far.
double WavSeconds(const std::filesystem::path& file);

// Power of `frequency` in [from, to) seconds of a channel (Goertzel), and RMS level.
double TonePower(const std::vector<float>& samples, int rate, double frequency, double from, double to);
// The same for the left channel of a WAV file as it is now.
double TonePower(const std::filesystem::path& wav, double frequency, double from, double to);
double Rms(const std::vector<float>& samples, int rate, double from, double to);

// Which of the two frequencies clearly dominates [from, to): that frequency, or 0
// when neither is ten times stronger than the other (silence, a mix).
double DominantTone(const std::vector<float>& samples, int rate, double f1, double f2, double from, double to);

// The frequency of a single tone over [from, to), from the spacing of its rising
// zero crossings; 0 when fewer than two crossings lie there.
double ToneFrequency(const std::vector<float>& samples, int rate, double from, double to);
// The longest stretch in [from, to) where no sample rises above `level`, in seconds.
double LongestQuiet(const std::vector<float>& samples, int rate, double from, double to, float level = 0.01f);
// Seconds from the first to the last sample above `level`; 0 when none is.
double SoundingSpan(const std::vector<float>& samples, int rate, double from, double to, float level = 0.01f);

// Makes test clips with ffmpeg (a tiny video picture and sine tones); false on failure.
bool MakeTwoTrackClip(const std::filesystem::path& file, double seconds, int track1Hz, int track2Hz);
bool MakeStereoClip(const std::filesystem::path& file, double seconds, int leftHz, int rightHz);
// A picture of one colour (0xRRGGBB) with one tone on both channels.
bool MakeSolidClip(const std::filesystem::path& file, double seconds, uint32_t rgb, int hz);
// One track whose first half is `firstHz` and second half `secondHz`.
bool MakeTwoPartClip(const std::filesystem::path& file, double halfSeconds, int firstHz, int secondHz);

// One tone on both channels, padded to a steady `bitsPerSecond`, so that a short
// song spans several download segments.
bool MakeBulkyClip(const std::filesystem::path& file, double seconds, int hz, int bitsPerSecond);

// A 640x360 test picture coded at a steady `videoBitsPerSecond`, and a tone: unlike
// padding, all of it is picture data that a player reads and keeps.
bool MakeDenseClip(const std::filesystem::path& file, double seconds, int hz, int videoBitsPerSecond);

}  // namespace korvela::test
