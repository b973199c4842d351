/*
 * Builds a GStreamer pipeline from microphone to speakers when the mic is turned on and destroys
 * it when it is turned off. The volume, echo and monitoring setters store their value and then
 * push it into the live elements, and Build applies the same stored values to a new pipeline; a
 * device change rebuilds instead. Bus messages arrive through BusMessage in HandleMessage, which
 * passes levels on and answers errors by tearing down. A restart goes through Teardown first,
 * because SetMic does nothing while on_ already matches.
 */
#include "voice/voice_engine.h"

#include <gst/gst.h>

#include <algorithm>
#include <cmath>

#include "platform/debug_log.h"
#include "platform/tick_count.h"
#include "voice/gst_messages.h"
#include "voice/gst_start.h"

namespace korvela {
namespace {

constexpr gint64 kInputSegmentUs = 5'000;   // what the input hands over at a time
constexpr gint64 kOutputBufferUs = 10'000;  // what the output keeps queued
constexpr gint64 kOutputSegmentUs = 5'000;
constexpr guint64 kMaxEchoDelayNs = 500'000'000;
// 1,000,000,000 / 20 gives 50,000,000 ns, a measurement every 50 ms.
constexpr guint64 kLevelIntervalNs = 1'000'000'000 / TVoiceEngine::kLevelsPerSecond;
// freeverb passes nothing at all at level 0; a trace of wet is inaudible and keeps the
// voice flowing when the echo is off.
constexpr double kLeastReverbLevel = 0.002;
// (5,000 + 10,000) / 1000 = 15: changing a length without the header's constant stops the build.
static_assert((kInputSegmentUs + kOutputBufferUs) / 1000 == TVoiceEngine::kOwnBufferingMs);

// Collects the failed factory names instead of stopping at the first, so one error can name them
// all, as in "level, freeverb".
GstElement* Make(const char* factory, const char* name, std::string& missing) {
  GstElement* element = gst_element_factory_make(factory, name);
  if (element == nullptr) missing += missing.empty() ? factory : std::string(", ") + factory;
  return element;
}

// The loudest channel's peak in dB (-60..0) as 0..100.
int PeakLevel(const GstStructure* s) {
  const GValue* peak = gst_structure_get_value(s, "peak");
  if (peak == nullptr || !G_VALUE_HOLDS_BOXED(peak)) return 0;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  auto* channels = static_cast<GValueArray*>(g_value_get_boxed(peak));
  // Starting at the floor makes an empty array, or channels at minus infinity, come out as level
  // 0.
  double loudest = -60;
  for (guint i = 0; channels != nullptr && i < channels->n_values; ++i) {
    loudest = std::max(loudest, g_value_get_double(g_value_array_get_nth(channels, i)));
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!std::isfinite(loudest)) loudest = -60;
  // Stretches 60 dB over 100 steps: -15 dB gives 45 * 100 / 60 = 75.
  return static_cast<int>(std::lround((std::clamp(loudest, -60.0, 0.0) + 60.0) * 100.0 / 60.0));
}

}  // namespace

TVoiceEngine::TVoiceEngine() {
  EnsureGstStarted();
  devices_.OnChanged = [this](const std::string& removed) { DevicesChanged(removed); };
  DebugLog("voice: own buffering " + std::to_string(kOwnBufferingMs) + " ms (input segment " +
           std::to_string(kInputSegmentUs / 1000) + " ms, output buffer " + std::to_string(kOutputBufferUs / 1000) +
           " ms)");
}

TVoiceEngine::~TVoiceEngine() { Teardown(); }

void TVoiceEngine::DevicesChanged(const std::string& removed) {
  // An empty removed must not match an empty input_, which stands for the default device. on_ is
  // passed before Teardown clears it, so only a running mic starts again.
  if (!removed.empty() && removed == input_) FallBackToDefaultInput(on_);
  if (OnInputDevicesChanged) OnInputDevicesChanged();
}

// The failed id is copied before input_ is cleared, and the listener is told while the mic is off,
// before any new start. With restart false nothing is opened and the result is true.
bool TVoiceEngine::FallBackToDefaultInput(bool restart) {
  // The chosen input is gone or busy: the system's default still lets them sing.
  const std::string failed = input_;
  Teardown();
  input_.clear();
  DebugLog("voice: input " + failed + " failed; using the system's default");
  if (OnInputFellBack) OnInputFellBack(failed);
  return restart ? SetMic(true) : true;
}

bool TVoiceEngine::Build() {
  std::string missing;
  pipeline_ = gst_pipeline_new("voice");
  source_ = Make("pulsesrc", "mic", missing);
  GstElement* convertIn = Make("audioconvert", nullptr, missing);
  GstElement* caps = Make("capsfilter", nullptr, missing);
  volumeElement_ = Make("volume", nullptr, missing);
  GstElement* meter = Make("level", nullptr, missing);
  echoElement_ = Make("audioecho", nullptr, missing);
  reverb_ = Make("freeverb", nullptr, missing);
  GstElement* convertOut = Make("audioconvert", nullptr, missing);
  sink_ = Make("pulsesink", "speakers", missing);
  GstElement* all[] = {source_, convertIn, caps, volumeElement_, meter, echoElement_, reverb_, convertOut, sink_};
  if (!missing.empty()) {
    // Nothing is in the pipeline yet, so the elements that were made must be released one by one.
    for (GstElement* e : all) {
      if (e != nullptr) gst_object_unref(e);
    }
    gst_object_unref(pipeline_);
    pipeline_ = source_ = volumeElement_ = echoElement_ = reverb_ = sink_ = nullptr;
    if (OnError) OnError("GStreamer elements missing: " + missing);
    return false;
  }
  // From here the pipeline owns the elements; the member pointers are borrowed and end with
  // Teardown.
  for (GstElement* e : all) gst_bin_add(GST_BIN(pipeline_), e);
  if (!gst_element_link_many(source_, convertIn, caps, volumeElement_, meter, echoElement_, reverb_, convertOut, sink_,
                             nullptr)) {
    Teardown();
    if (OnError) OnError("the voice pipeline cannot be linked");
    return false;
  }

  g_object_set(source_, "buffer-time", kInputSegmentUs * 2, "latency-time", kInputSegmentUs, "client-name",
               "Korvela microphone", nullptr);
  if (!input_.empty()) g_object_set(source_, "device", input_.c_str(), nullptr);
  // Fixes one sample format for the effects; the converter before it adapts what the microphone
  // delivers.
  GstCaps* floatStereo = gst_caps_from_string("audio/x-raw,format=F32LE,channels=2");
  g_object_set(caps, "caps", floatStereo, nullptr);
  gst_caps_unref(floatStereo);
  g_object_set(meter, "interval", kLevelIntervalNs, "post-messages", TRUE, nullptr);
  // Must be set before the pipeline runs: audioecho takes no new max-delay while paused or
  // playing.
  g_object_set(echoElement_, "max-delay", kMaxEchoDelayNs, nullptr);
  // The voice is played the moment it arrives: waiting for the clock would add the
  // pipeline's latency to what the singer hears.
  g_object_set(sink_, "buffer-time", kOutputBufferUs, "latency-time", kOutputSegmentUs, "sync", FALSE, "client-name",
               "Korvela voice", nullptr);
  if (!output_.empty()) g_object_set(sink_, "device", output_.c_str(), nullptr);
  ApplyVolume();
  ApplyEcho();
  ApplyMonitoring();

  GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
  // The watch carries a bare this, so Teardown must remove it before the engine goes.
  watch_ = gst_bus_add_watch(bus, &TVoiceEngine::BusMessage, this);
  gst_object_unref(bus);
  return true;
}

// Does nothing without a pipeline, so it may run twice, as when HandleMessage goes on to
// FallBackToDefaultInput.
void TVoiceEngine::Teardown() {
  if (pipeline_ == nullptr) return;
  // Joins GStreamer's threads: after it no message for this pipeline is dispatched.
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  if (watch_ != 0) g_source_remove(watch_);
  watch_ = 0;
  gst_object_unref(pipeline_);
  pipeline_ = source_ = volumeElement_ = echoElement_ = reverb_ = sink_ = nullptr;
  on_ = false;
}

bool TVoiceEngine::SetMic(bool on) {
  if (on == on_) return true;
  if (!on) {
    Teardown();
    return true;
  }
  if (!Build()) return false;
  // Catches only an immediate failure. A start still under way counts as on, and a later error
  // reaches HandleMessage through the bus.
  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    const std::string why = GstStartFailure(pipeline_, "the microphone cannot be opened", "voice: ");
    Teardown();
    DebugLog("voice: " + why);
    // The fall-back clears input_ and calls SetMic again; with input_ still empty, a second
    // failure goes to OnError.
    if (!input_.empty()) return FallBackToDefaultInput(true);
    if (OnError) OnError(why);
    return false;
  }
  on_ = true;
  return true;
}

void TVoiceEngine::SetMicVolume(int volume) {
  volume_ = std::clamp(volume, 0, 100);
  ApplyVolume();
}

void TVoiceEngine::SetEcho(TEchoPreset preset, int amount) {
  echo_ = preset;
  echoAmount_ = std::clamp(amount, 0, 100);
  ApplyEcho();
}

void TVoiceEngine::SetMonitoring(bool on) {
  monitoring_ = on;
  ApplyMonitoring();
}

// With the mic off the id is only stored, for the next Build to use.
void TVoiceEngine::SetInputDevice(const std::string& id) {
  if (id == input_) return;
  input_ = id;
  Restart();
}

void TVoiceEngine::SetOutputDevice(const std::string& id) {
  if (id == output_) return;
  output_ = id;
  Restart();
}

void TVoiceEngine::Restart() {
  // A running pipeline takes a new device only when it is built anew.
  if (!on_) return;
  Teardown();
  SetMic(true);
}

void TVoiceEngine::ApplyVolume() {
  if (volumeElement_ != nullptr) g_object_set(volumeElement_, "volume", volume_ / 100.0, nullptr);
}

void TVoiceEngine::ApplyEcho() {
  if (echoElement_ == nullptr) return;
  const TEchoShape shape = EchoShape(echo_);
  const double amount = echoAmount_ / 100.0;
  // The amount scales the intensity but not the feedback. A delay of 120 ms becomes 120,000,000
  // ns, and the 1 ms floor keeps it above zero. The guint64 cast is needed because g_object_set is
  // variadic and converts nothing.
  g_object_set(echoElement_, "delay", static_cast<guint64>(std::max(1.0, shape.delayMs) * 1'000'000), "intensity",
               static_cast<float>(shape.echoIntensity * amount), "feedback", static_cast<float>(shape.echoFeedback),
               nullptr);
  g_object_set(reverb_, "room-size", static_cast<float>(shape.roomSize), "damping", static_cast<float>(shape.damping),
               "level", static_cast<float>(std::max(kLeastReverbLevel, shape.reverbLevel * amount)), nullptr);
}

void TVoiceEngine::ApplyMonitoring() {
  // Mutes the sink and leaves the pipeline running, so levels are still measured.
  if (sink_ != nullptr) g_object_set(sink_, "mute", monitoring_ ? FALSE : TRUE, nullptr);
}

// A sliding window: ticks 1000 ms old or more are dropped, and a slot is free while fewer than 20
// remain. Unsigned subtraction survives the counter's wrap: now 5 and front 4294967290 differ by
// 11.
bool TVoiceEngine::TakeLevelSlot() {
  const uint32_t now = TickCount();
  while (!levelsTold_.empty() && now - levelsTold_.front() >= 1000) levelsTold_.pop_front();
  if (levelsTold_.size() >= static_cast<size_t>(kLevelsPerSecond)) return false;
  levelsTold_.push_back(now);
  return true;
}

int TVoiceEngine::BusMessage(GstBus*, GstMessage* message, void* self) {
  try {
    // GLib calls this from C code, which a C++ exception must not unwind through.
    static_cast<TVoiceEngine*>(self)->HandleMessage(message);
  } catch (const std::exception& e) {
    DebugLog(std::string("voice: message not handled: ") + e.what());
  }
  return G_SOURCE_CONTINUE;
}

void TVoiceEngine::HandleMessage(GstMessage* message) {
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ELEMENT: {
      const GstStructure* s = gst_message_get_structure(message);
      // TakeLevelSlot comes last because it records a tick: without a listener no slot is used.
      if (s != nullptr && gst_structure_has_name(s, "level") && OnLevel && TakeLevelSlot()) OnLevel(PeakLevel(s));
      break;
    }
    case GST_MESSAGE_ERROR: {
      // Compared before Teardown, which sets source_ to null.
      const bool fromInput = GST_MESSAGE_SRC(message) == GST_OBJECT(source_);
      const std::string why = GstErrorText(message, "voice: ");
      DebugLog("voice: " + why);
      // Removing the watch that is dispatching now is allowed: GLib destroys it
      // after this callback returns.
      Teardown();
      if (fromInput && !input_.empty()) {
        FallBackToDefaultInput(true);
      } else if (OnError) {
        OnError(why);
      }
      break;
    }
    default: break;
  }
}

}  // namespace korvela
