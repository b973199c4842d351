#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "voice/echo_preset.h"
#include "voice/input_devices.h"

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;
typedef struct _GstMessage GstMessage;

namespace korvela {

// The singer's voice: the microphone through the speakers with echo, and its level.
//
//   pulsesrc -> audioconvert -> volume -> level -> audioecho -> freeverb -> pulsesink
//
// The voice goes to the same output as the song. Echo, amount, volume and monitoring
// change live on the running pipeline (element properties), so the voice never
// stops for them; the input device is the only change that restarts it.
//
// Threads: GStreamer runs the pipeline on its own threads; what it tells (levels,
// errors) comes through the pipeline's bus, watched from the main context, so every
// callback runs on the main thread. Main thread only.
class TVoiceEngine {
 public:
  TVoiceEngine();
  ~TVoiceEngine();
  TVoiceEngine(const TVoiceEngine&) = delete;
  TVoiceEngine& operator=(const TVoiceEngine&) = delete;

  // Turns the microphone on (opens the input) or off (releases it). False when it
  // could not start; OnError has said why.
  bool SetMic(bool on);
  bool MicOn() const { return on_; }

  // 0..100; 100 is the input as it comes.
  void SetMicVolume(int volume);
  int MicVolume() const { return volume_; }

  // `amount` 0..100 scales the preset's echo and reverb.
  void SetEcho(TEchoPreset preset, int amount);
  TEchoPreset Echo() const { return echo_; }
  int EchoAmount() const { return echoAmount_; }

  // Off: the voice is measured (and later recorded) but not played, for people
  // whose mixer already sends the microphone to the speakers.
  void SetMonitoring(bool on);
  bool Monitoring() const { return monitoring_; }

  // "" is the system's default input/output. A running microphone moves to the new
  // input at once.
  void SetInputDevice(const std::string& id);
  const std::string& InputDevice() const { return input_; }
  void SetOutputDevice(const std::string& id);
  // The system's inputs, current while the program runs.
  const std::vector<TInputDevice>& InputDevices() const { return devices_.List(); }

  // The program's own buffering on the voice path (input segment + output buffer).
  static constexpr int kOwnBufferingMs = 15;
  // The meter reaches its listener at most this often in any second.
  static constexpr int kLevelsPerSecond = 20;

  // The voice's level, 0..100 (a peak meter over -60..0 dB).
  std::function<void(int level)> OnLevel;
  // The chosen input failed; the default input is used instead.
  std::function<void(const std::string& failedId)> OnInputFellBack;
  // An input appeared or went away (after any fall-back it caused).
  std::function<void()> OnInputDevicesChanged;
  // The microphone stopped on an error it could not get past.
  std::function<void(const std::string& message)> OnError;

 private:
  static int BusMessage(GstBus* bus, GstMessage* message, void* self);
  void HandleMessage(GstMessage* message);
  bool Build();
  void Teardown();  // also marks the mic off
  void Restart();
  void ApplyEcho();
  void ApplyVolume();
  void ApplyMonitoring();
  bool TakeLevelSlot();
  void DevicesChanged(const std::string& removed);
  bool FallBackToDefaultInput(bool restart);

  TInputDevices devices_;
  GstElement* pipeline_ = nullptr;
  GstElement* source_ = nullptr;
  GstElement* volumeElement_ = nullptr;
  GstElement* echoElement_ = nullptr;
  GstElement* reverb_ = nullptr;
  GstElement* sink_ = nullptr;
  unsigned watch_ = 0;

  bool on_ = false;
  int volume_ = 100;
  TEchoPreset echo_ = TEchoPreset::Off;
  int echoAmount_ = 60;
  bool monitoring_ = true;
  std::string input_;
  std::string output_;
  std::deque<uint32_t> levelsTold_;  // ticks of the levels told in the last second
};

}  // namespace korvela
