#include "voice/recorder.h"

#include <gst/gst.h>

#include "platform/debug_log.h"
#include "voice/gst_messages.h"
#include "voice/gst_start.h"

namespace korvela {
namespace {

constexpr guint64 kMaxPageDelayNs = 200'000'000;  // what a crash may lose at most
constexpr gint64 kSourceBufferUs = 200'000;       // a recording needs no low latency
constexpr gint64 kSourceSegmentUs = 20'000;
// Mixed sources each start on a segment's edge: a small segment keeps them together.
constexpr gint64 kMixedSegmentUs = 5'000;
constexpr gint64 kStopWaitNs = 3'000'000'000;  // for the file's last pages
constexpr int kBitRate = 128'000;              // stereo music with a voice over it

GstElement* Add(GstElement* bin, const char* factory, std::string& missing) {
  GstElement* element = gst_element_factory_make(factory, nullptr);
  if (element == nullptr) {
    missing += missing.empty() ? factory : std::string(", ") + factory;
    return nullptr;
  }
  gst_bin_add(GST_BIN(bin), element);
  return element;
}

constexpr const char* kMixFormat = "audio/x-raw,format=F32LE,rate=48000,channels=2";

GstElement* StereoCaps(GstElement* bin, std::string& missing, const char* format = kMixFormat) {
  GstElement* caps = Add(bin, "capsfilter", missing);
  if (caps == nullptr) return nullptr;
  GstCaps* stereo = gst_caps_from_string(format);
  g_object_set(caps, "caps", stereo, nullptr);
  gst_caps_unref(stereo);
  return caps;
}

// A source made to the mixer's format: pulsesrc -> audioconvert -> audioresample -> caps.
GstElement* Source(GstElement* bin, const std::string& device, const char* clientName, bool mixed, std::string& missing,
                   GstElement*& last) {
  GstElement* src = Add(bin, "pulsesrc", missing);
  GstElement* convert = Add(bin, "audioconvert", missing);
  GstElement* resample = Add(bin, "audioresample", missing);
  GstElement* caps = StereoCaps(bin, missing);
  if (!missing.empty()) return nullptr;
  g_object_set(src, "buffer-time", kSourceBufferUs, "latency-time", mixed ? kMixedSegmentUs : kSourceSegmentUs,
               "client-name", clientName, nullptr);
  if (!device.empty() && device != "@DEFAULT_SOURCE@") g_object_set(src, "device", device.c_str(), nullptr);
  // Two sources mixed: each stamps what it reads by the system's clock, so both say
  // when their sound was there. Left to themselves, one would lead the other's clock
  // by how much later it started, which a busy machine makes tens of milliseconds.
  if (mixed) g_object_set(src, "provide-clock", FALSE, nullptr);
  if (!gst_element_link_many(src, convert, resample, caps, nullptr)) return nullptr;
  last = caps;
  return src;
}

void SetTags(GstElement* encoder, const TRecordingInfo& info) {
  GstTagSetter* tags = GST_TAG_SETTER(encoder);
  if (!info.title.empty())
    gst_tag_setter_add_tags(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, info.title.c_str(), nullptr);
  if (!info.singer.empty()) {
    gst_tag_setter_add_tags(tags, GST_TAG_MERGE_REPLACE, GST_TAG_ARTIST, info.singer.c_str(), nullptr);
  }
  if (!info.performer.empty()) {
    gst_tag_setter_add_tags(tags, GST_TAG_MERGE_REPLACE, GST_TAG_PERFORMER, info.performer.c_str(), nullptr);
  }
  // The date as local time, written as the file name has it.
  const std::string date = std::string(kTagDate) + "=" + RecordingDate(std::time(nullptr));
  gst_tag_setter_add_tags(tags, GST_TAG_MERGE_REPLACE, GST_TAG_EXTENDED_COMMENT, date.c_str(), nullptr);
}

}  // namespace

TRecorder::~TRecorder() { Teardown(); }

void TRecorder::Prepare() {
  EnsureGstStarted();
  for (const char* factory : {"pulsesrc", "audiomixer", "opusenc", "oggmux", "filesink", "audioresample"}) {
    if (GstElementFactory* f = gst_element_factory_find(factory)) {
      if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(f))) gst_object_unref(loaded);
      gst_object_unref(f);
    }
  }
}

bool TRecorder::Start(const std::filesystem::path& file, const TRecordingInfo& info, const TRecordingSources& sources,
                      std::string& error) {
  Teardown();
  EnsureGstStarted();
  std::string missing;
  pipeline_ = gst_pipeline_new("recording");
  GstElement* roomEnd = nullptr;
  const bool mixed = !sources.voice.empty();
  GstElement* room = Source(pipeline_, sources.room, "Korvela recording", mixed, missing, roomEnd);
  GstElement* mixEnd = roomEnd;
  bool linked = room != nullptr;
  if (linked && mixed) {
    GstElement* voiceEnd = nullptr;
    GstElement* voice = Source(pipeline_, sources.voice, "Korvela recording voice", mixed, missing, voiceEnd);
    GstElement* volume = Add(pipeline_, "volume", missing);
    GstElement* mixer = Add(pipeline_, "audiomixer", missing);
    linked = voice != nullptr && volume != nullptr && mixer != nullptr && gst_element_link(voiceEnd, volume) &&
             gst_element_link(volume, mixer) && gst_element_link(roomEnd, mixer);
    if (linked) g_object_set(volume, "volume", sources.voiceVolume, nullptr);
    mixEnd = mixer;
  }
  GstElement* convert = Add(pipeline_, "audioconvert", missing);
  // opusenc would otherwise settle on mono.
  GstElement* caps = StereoCaps(pipeline_, missing, "audio/x-raw,channels=2");
  GstElement* encoder = Add(pipeline_, "opusenc", missing);
  GstElement* mux = Add(pipeline_, "oggmux", missing);
  GstElement* sink = Add(pipeline_, "filesink", missing);
  if (!missing.empty()) {
    Teardown();
    error = "GStreamer elements missing: " + missing;
    return false;
  }
  linked = linked && gst_element_link_many(mixEnd, convert, caps, encoder, mux, sink, nullptr);
  if (!linked) {
    Teardown();
    error = "the recording pipeline cannot be linked";
    return false;
  }
  g_object_set(encoder, "bitrate", kBitRate, nullptr);
  SetTags(encoder, info);
  g_object_set(mux, "max-page-delay", kMaxPageDelayNs, nullptr);
  // Unbuffered: each page is on disk as soon as it is made.
  g_object_set(sink, "location", file.c_str(), "buffer-mode", 2, "sync", FALSE, "async", FALSE, nullptr);

  GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
  watch_ = gst_bus_add_watch(bus, &TRecorder::BusMessage, this);
  gst_object_unref(bus);
  std::error_code ec;
  const bool existed = std::filesystem::exists(file, ec);
  file_ = file;
  paused_ = false;
  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    error = GstStartFailure(pipeline_, "the recording cannot start", "recording: ");
    Teardown();
    // Only what this start made goes: the path may name anything.
    if (!existed) std::filesystem::remove(file, ec);
    file_.clear();
    return false;
  }
  DebugLog("recording: " + file.string());
  return true;
}

void TRecorder::SetPaused(bool paused) {
  if (pipeline_ == nullptr || paused == paused_) return;
  paused_ = paused;
  // A live pipeline's running time stands while it is paused: the file goes on
  // from where it stopped.
  gst_element_set_state(pipeline_, paused ? GST_STATE_PAUSED : GST_STATE_PLAYING);
}

double TRecorder::Seconds() const {
  if (pipeline_ == nullptr) return 0;
  const GstClockTime running = gst_element_get_current_running_time(pipeline_);
  return GST_CLOCK_TIME_IS_VALID(running) ? static_cast<double>(running) / GST_SECOND : 0;
}

std::filesystem::path TRecorder::Stop(bool keep) {
  std::filesystem::path file = file_;
  if (pipeline_ != nullptr) {
    if (paused_) gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    // The end of stream lets the muxer write the file's last page. This waits on the
    // bus only, not the main loop: nothing else runs meanwhile.
    gst_element_send_event(pipeline_, gst_event_new_eos());
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline_));
    if (GstMessage* end = gst_bus_timed_pop_filtered(
            bus, kStopWaitNs, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR))) {
      gst_message_unref(end);
    }
    gst_object_unref(bus);
    Teardown();
  }
  if (!keep && !file.empty()) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    file.clear();
  }
  file_.clear();
  return file;
}

void TRecorder::Teardown() {
  if (pipeline_ == nullptr) return;
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  if (watch_ != 0) g_source_remove(watch_);
  watch_ = 0;
  gst_object_unref(pipeline_);
  pipeline_ = nullptr;
}

int TRecorder::BusMessage(GstBus*, GstMessage* message, void* self) {
  try {
    static_cast<TRecorder*>(self)->HandleMessage(message);
  } catch (const std::exception& e) {
    DebugLog(std::string("recording: message not handled: ") + e.what());
  }
  return G_SOURCE_CONTINUE;
}

void TRecorder::HandleMessage(GstMessage* message) {
  if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) return;
  const std::string why = GstErrorText(message, "recording: ");
  DebugLog("recording stopped: " + why);
  // What was written stays: it plays up to the error.
  Teardown();
  file_.clear();
  if (OnError) OnError(why);
}

}  // namespace korvela
