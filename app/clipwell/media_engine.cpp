#include "media_engine.h"

#include <clocale>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "cache_size.h"
#include "caption_ass.h"
#include "growing_stream.h"
#include "platform/debug_log.h"
#include "player/key_and_tempo.h"
#include "player/media_names.h"

namespace korvela::clipwell {
namespace {

constexpr uint64_t kPausedForCache = 1;
constexpr uint64_t kDeviceList = 2;
constexpr int64_t kCaptionOverlay = 1;  // the OSD overlay id of the caption

void Wake(void* data) {
  const int fd = *static_cast<int*>(data);
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
}

// One audio channel on both speakers.
std::string ChannelFilter(int32_t channel) {
  const std::string c = channel == 1 ? "c0" : "c1";
  return "lavfi=[pan=stereo|c0=" + c + "|c1=" + c + "]";
}

// The key shift as a frequency ratio, in the form mpv's options read.
std::string PitchScale(int32_t semitones) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", std::pow(2.0, semitones / 12.0));
  return text;
}

// The pitch shifter (libavfilter's Rubber Band filter; mpv's own one loses level
// as the key rises, some 14 dB at six semitones) is in the chain from the start of
// every song, also in the song's own key, and takes new keys as it goes. A new
// speed goes to mpv's own tempo filter, which keeps the pitch.
constexpr const char* kPitchLabel = "pitch";

std::string Milliseconds(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return "0";
  return std::to_string(static_cast<int64_t>(std::llround(seconds * 1000.0)));
}

}  // namespace

TMediaEngine::~TMediaEngine() {
  Shutdown();
  if (wakeRead_ >= 0) ::close(wakeRead_);
  if (wakeWrite_ >= 0) ::close(wakeWrite_);
}

void TMediaEngine::Shutdown() {
  if (mpv_ != nullptr) mpv_terminate_destroy(mpv_);
  mpv_ = nullptr;
}

bool TMediaEngine::Start(const TEngineOptions& options) {
  options_ = options;
  // mpv parses and prints numbers in the C locale only.
  std::setlocale(LC_NUMERIC, "C");
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  mpv_ = mpv_create();
  if (mpv_ == nullptr) return false;
  auto set = [this](const char* name, const std::string& value) {
    if (mpv_set_option_string(mpv_, name, value.c_str()) < 0)
      DebugLog(std::string("clipwell: option refused: ") + name);
  };
  set("idle", "yes");
  set("terminal", "no");
  set("config", "no");
  set("load-scripts", "no");
  set("ytdl", "no");
  set("osc", "no");
  set("input-default-bindings", "no");
  set("input-vo-keyboard", "no");
  set("audio-display", "no");
  set("load-unsafe-playlists", "no");
  // A downloaded song is outside input: it must not lead the host to other files
  // or addresses (playlists, EDL and reference files).
  set("access-references", "no");
  set("keep-open", "no");
  // The demuxer cache is what notices a stalled growing file and pauses for it.
  set("cache", "yes");
  // But only some seconds ahead: by default it reads up to 150 MiB ahead, a whole
  // song file, into the host's memory and keeps 50 MiB behind; and reading that
  // as fast as the disk allows delays the song's first sound on a busy machine.
  set("cache-secs", "10");
  set("demuxer-max-bytes", "32MiB");
  set("demuxer-max-back-bytes", "8MiB");
  set("volume-max", "100");
  // A cache folder holds hundreds of songs: looking there for companion files costs time.
  set("sub-auto", "no");
  set("audio-file-auto", "no");
  set("cover-art-auto", "no");
  // The picture goes only into the window the host is given; without one, nowhere.
  if (options.headless || options.windowId == 0) {
    set("vo", "null");
  } else {
    set("wid", std::to_string(options.windowId));
    // The GPU output where there is a GPU; plain X11 output where there is none
    // (mpv turns down software OpenGL on its own).
    set("vo", "gpu,x11");
    // The picture goes into an X11 window: the GPU output uses EGL on X11 only. Left
    // to itself it also tries the console contexts (DRM, VT switching), which fail
    // here anyway and on their way out close descriptor 0, whatever it belongs to by
    // then (a song file, the X connection of the picture).
    set("gpu-context", "x11egl");
    // The mouse belongs to the page beneath the picture.
    set("input-cursor", "no");
    set("cursor-autohide", "no");
  }
  if (!options.pcmFifo.empty()) {
    set("ao", "pcm");
    set("ao-pcm-file", options.pcmFifo);
    set("ao-pcm-waveheader", "no");
    set("audio-format", "s16");
    set("audio-samplerate", "48000");
    set("audio-channels", "stereo");
  } else if (options.headless) {
    set("ao", "null");
  }
  if (mpv_initialize(mpv_) < 0) return false;
  mpv_request_log_messages(mpv_, "warn");
  if (!RegisterGrowingStream(mpv_)) return false;
  mpv_observe_property(mpv_, kPausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
  // The device list is kept up to date as devices come and go, so asking for it costs nothing.
  mpv_observe_property(mpv_, kDeviceList, "audio-device-list", MPV_FORMAT_NONE);
  mpv_set_wakeup_callback(mpv_, Wake, &wakeWrite_);
  return true;
}

bool TMediaEngine::Flag(const char* name) {
  int value = 0;
  return mpv_get_property(mpv_, name, MPV_FORMAT_FLAG, &value) >= 0 && value != 0;
}

void TMediaEngine::SetFlag(const char* name, bool value) {
  int v = value ? 1 : 0;
  mpv_set_property(mpv_, name, MPV_FORMAT_FLAG, &v);
}

int64_t TMediaEngine::Int(const char* name, int64_t fallback) {
  int64_t value = 0;
  return mpv_get_property(mpv_, name, MPV_FORMAT_INT64, &value) >= 0 ? value : fallback;
}

double TMediaEngine::Double(const char* name, double fallback) {
  double value = 0;
  return mpv_get_property(mpv_, name, MPV_FORMAT_DOUBLE, &value) >= 0 ? value : fallback;
}

std::string TMediaEngine::Text(const char* name) {
  char* value = mpv_get_property_string(mpv_, name);
  if (value == nullptr) return {};
  std::string result(value);
  mpv_free(value);
  return result;
}

int32_t TMediaEngine::AudioTrackCount() {
  const int64_t tracks = Int("track-list/count");
  int32_t audio = 0;
  for (int64_t i = 0; i < tracks; ++i) {
    if (Text(("track-list/" + std::to_string(i) + "/type").c_str()) == "audio") ++audio;
  }
  return audio;
}

int32_t TMediaEngine::PlayState() {
  if (!loaded_) return psClosed;
  return (halted_ || Flag("pause") || Flag("paused-for-cache")) ? psPaused : psPlaying;
}

std::string TMediaEngine::MediaInfoJson() {
  nlohmann::ordered_json info;
  info["Path"] = Text("path");
  info["Format"] = Text("file-format");
  info["Duration"] = std::stoll(Milliseconds(Double("duration")));
  info["Width"] = Int("width");
  info["Height"] = Int("height");
  info["VideoCodec"] = Text("video-codec");
  info["AudioCodec"] = Text("audio-codec-name");
  info["AudioTracks"] = AudioTrackCount();
  info["AudioChannels"] = Int("audio-params/channel-count");
  return info.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string TMediaEngine::SoundDevicesJson() {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  const int64_t count = Int("audio-device-list/count");
  for (int64_t i = 0; i < count; ++i) {
    const std::string base = "audio-device-list/" + std::to_string(i);
    list.push_back({{"Id", Text((base + "/name").c_str())}, {"Name", Text((base + "/description").c_str())}});
  }
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void TMediaEngine::OpenFile(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Only a local file is played: no addresses, protocols or options in disguise.
  const fs::path file(path);
  if (path.empty() || !file.is_absolute() || !fs::is_regular_file(file, ec)) {
    Answer(media::kOpenFile, "0");
    return;
  }
  // A stop still waiting ends with this open: its answer is due now.
  if (stopPending_) {
    stopPending_ = false;
    Answer(media::kCloseFile, "1");
  }
  const bool growing = ShortOfRecordedSize(file);
  const std::string url = growing ? GrowingStreamUrl(path) : path;
  channel_ = 0;
  pitchInChain_ = transpose_ != 0;
  ApplyFilters();
  halted_ = false;
  loaded_ = false;
  lastPosition_ = 0;
  growingPath_ = growing ? path : std::string();
  // A growing file's length is estimated from its recorded size and bit rate:
  // reading its end to measure it would hold the open until the download is done.
  const char* command[] = {"loadfile", url.c_str(), "replace",
                           growing ? "demuxer-lavf-o-add=[skip_estimate_duration_from_pts=1]" : nullptr, nullptr};
  if (mpv_command(mpv_, command) < 0) {
    openPending_ = false;
    Answer(media::kOpenFile, "0");
    return;
  }
  // "loadfile" only asks: the old file goes on until mpv's core gets to it. A paused
  // song unpaused now would be heard for a moment, so the pause ends once the new
  // file starts, when the old one is gone.
  resumeAtStart_ = true;
  entry_ = Int("playlist/0/id", -1);
  openPending_ = true;
}

void TMediaEngine::OnStartFile(const mpv_event_start_file& start) {
  if (!resumeAtStart_ || start.playlist_entry_id != entry_) return;
  resumeAtStart_ = false;
  SetFlag("pause", false);
}

void TMediaEngine::OnPlaybackRestart() {
  if (!openPending_) return;
  openPending_ = false;
  // Without a working audio output mpv would play the picture alone: say so.
  if (AudioTrackCount() > 0 && Text("current-ao").empty()) {
    DebugLog("Error.clipwell: no audio output could be opened");
    Answer(media::kGetMediaInfo, std::string(media::kNoAudioOutput));
    Answer(media::kOpenFile, "0");
    const char* stop[] = {"stop", nullptr};
    mpv_command(mpv_, stop);
    return;
  }
  loaded_ = true;
  Answer(media::kOpenFile, "1");
}

void TMediaEngine::OnEndFile(const mpv_event_end_file& end) {
  if (end.playlist_entry_id != entry_) return;  // a file replaced by a newer open
  const bool wasPending = openPending_;
  const bool wasLoaded = loaded_;
  openPending_ = loaded_ = halted_ = false;
  entry_ = -1;
  if (end.reason == MPV_END_FILE_REASON_ERROR) {
    DebugLog(std::string("Error.clipwell: ") + mpv_error_string(end.error));
  }
  if (wasPending) Answer(media::kOpenFile, "0");
  // The end of a file is reported as a close, as after a stop: the player then
  // stops its progress poll, clears the file's values and moves on to the next song.
  if (wasLoaded || stopPending_) Answer(media::kCloseFile, "1");
  stopPending_ = false;
}

bool TMediaEngine::StillDownloading() const { return !growingPath_.empty() && ShortOfRecordedSize(growingPath_); }

void TMediaEngine::OnPausedForCache(bool paused) {
  stallSince_.reset();
  if (!paused || !loaded_ || halted_) return;
  // mpv also refills its buffer after a track switch or a seek, and then goes on
  // by itself. Only data that has not arrived yet is worth holding for: the player
  // resumes when the next segment comes, and for a complete file none ever comes.
  if (!StillDownloading()) {
    stallSince_ = std::chrono::steady_clock::now();
    return;
  }
  // Held until the player says to go on, so its state and the picture agree.
  halted_ = true;
  SetFlag("pause", true);
  Answer(media::kHalfBreak, "1");
}

// mpv can stay waiting for its buffer for good after a track switch on a file it
// has read to the end (the vocal key then stops the song). A seek to where it
// stands makes it read again; a refill that is merely slow is left alone.
constexpr auto kStallLimit = std::chrono::milliseconds(1500);

int TMediaEngine::StallCheckDueMs() const {
  if (!stallSince_) return -1;
  const auto left = *stallSince_ + kStallLimit - std::chrono::steady_clock::now();
  return static_cast<int>(std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
}

void TMediaEngine::CheckStall() {
  if (!stallSince_ || StallCheckDueMs() > 0) return;
  stallSince_.reset();
  if (!loaded_ || halted_ || !Flag("paused-for-cache") || StillDownloading()) return;
  DebugLog("clipwell: playback waited for data it has; reading again from the position");
  const std::string seconds = std::to_string(Double("time-pos"));
  const char* seek[] = {"seek", seconds.c_str(), "absolute+exact", nullptr};
  mpv_command_async(mpv_, 0, seek);
  stallSince_ = std::chrono::steady_clock::now();  // looked at again if that did not help
}

void TMediaEngine::OnDeviceListChanged() {
  std::string list = SoundDevicesJson();
  if (list == soundDevices_) return;
  const bool known = !soundDevices_.empty();
  soundDevices_ = std::move(list);
  // The player learns of a change unasked; the first list is given when asked for.
  if (known) Answer(media::kGetSoundDevices, soundDevices_);
}

// The caption lives in mpv's OSD, not in a file's subtitles: it stays over every
// file that follows until it is replaced or removed. The text is laid out once
// alone to learn its bounds, then again on a box that fits it, so the box covers
// no more of the picture (the lyrics) than it must.
bool TMediaEngine::SetCaption(const std::string& caption) {
  auto overlay = [this](const std::string& events, bool measure, mpv_node* result) {
    std::string command = "osd-overlay";
    std::string format = events.empty() ? "none" : "ass-events";
    std::string data = events;
    auto text = [](std::string& s) {
      mpv_node node{};
      node.format = MPV_FORMAT_STRING;
      node.u.string = s.data();
      return node;
    };
    auto number = [](int64_t n) {
      mpv_node node{};
      node.format = MPV_FORMAT_INT64;
      node.u.int64 = n;
      return node;
    };
    mpv_node flag{};
    flag.format = MPV_FORMAT_FLAG;
    flag.u.flag = measure ? 1 : 0;
    // res_x 0: the width follows the window's shape at the given height.
    // Measured hidden: the text never shows without its box.
    mpv_node values[] = {text(command), number(kCaptionOverlay), text(format), text(data),
                         number(0),     number(kCaptionResY),    flag,         flag};
    const char* keys[] = {"name", "id", "format", "data", "res_x", "res_y", "compute_bounds", "hidden"};
    mpv_node_list list{8, values, const_cast<char**>(keys)};
    mpv_node map{};
    map.format = MPV_FORMAT_NODE_MAP;
    map.u.list = &list;
    return mpv_command_node(mpv_, &map, result) >= 0;
  };
  const std::string text = CaptionText(caption);
  if (text.empty()) return overlay("", false, nullptr);
  std::optional<TCaptionBounds> bounds;
  mpv_node result{};
  if (overlay(text, true, &result)) {
    if (result.format == MPV_FORMAT_NODE_MAP) {
      TCaptionBounds b;
      int found = 0;
      for (int i = 0; i < result.u.list->num; ++i) {
        const mpv_node& v = result.u.list->values[i];
        if (v.format != MPV_FORMAT_INT64 && v.format != MPV_FORMAT_DOUBLE) continue;
        const std::string key = result.u.list->keys[i];
        int* field = key == "x0" ? &b.x0 : key == "y0" ? &b.y0 : key == "x1" ? &b.x1 : key == "y1" ? &b.y1 : nullptr;
        if (field == nullptr) continue;
        *field =
            v.format == MPV_FORMAT_INT64 ? static_cast<int>(v.u.int64) : static_cast<int>(std::lround(v.u.double_));
        ++found;
      }
      if (found == 4 && b.x1 > b.x0 && b.y1 > b.y0) bounds = b;
    }
    mpv_free_node_contents(&result);
  }
  return overlay(CaptionEvents(caption, bounds), false, nullptr);
}

void TMediaEngine::HandleEvents() {
  char drain[64];
  while (::read(wakeRead_, drain, sizeof drain) > 0) {}
  for (;;) {
    mpv_event* event = mpv_wait_event(mpv_, 0);
    switch (event->event_id) {
      case MPV_EVENT_NONE: return;
      case MPV_EVENT_START_FILE: OnStartFile(*static_cast<mpv_event_start_file*>(event->data)); break;
      case MPV_EVENT_PLAYBACK_RESTART: OnPlaybackRestart(); break;
      case MPV_EVENT_END_FILE: OnEndFile(*static_cast<mpv_event_end_file*>(event->data)); break;
      case MPV_EVENT_PROPERTY_CHANGE: {
        auto* property = static_cast<mpv_event_property*>(event->data);
        if (event->reply_userdata == kPausedForCache && property->format == MPV_FORMAT_FLAG) {
          OnPausedForCache(*static_cast<int*>(property->data) != 0);
        }
        if (event->reply_userdata == kDeviceList) OnDeviceListChanged();
        break;
      }
      case MPV_EVENT_LOG_MESSAGE: {
        auto* message = static_cast<mpv_event_log_message*>(event->data);
        std::string line = std::string("clipwell: mpv ") + message->prefix + ": " + message->text;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        DebugLog(line);
        break;
      }
      default: break;
    }
  }
}

void TMediaEngine::Execute(const THostCommand& command) {
  const std::string& name = command.Name;
  switch (command.Kind) {
    case TCommandKind::OpenFile: OpenFile(command.Text); return;
    case TCommandKind::Stop:
      if (openPending_ || loaded_) {
        stopPending_ = true;
        const char* stop[] = {"stop", nullptr};
        mpv_command(mpv_, stop);
      } else {
        Answer(media::kCloseFile, "1");
      }
      return;
    case TCommandKind::Play:
    case TCommandKind::Pause: {
      if (!loaded_) return Answer(name, "0");
      const bool pause = !(Flag("pause") || halted_);
      if (!pause) halted_ = false;
      SetFlag("pause", pause);
      return Answer(name, "1");
    }
    case TCommandKind::RestorePlay:
      // When the data is still short, mpv goes on by itself once it has come;
      // holding on for another "restoreplay" could wait for a segment that never comes.
      if (!loaded_) return Answer(name, "0");
      halted_ = false;
      SetFlag("pause", false);
      return Answer(name, "1");
    case TCommandKind::SetPlayPos: {
      if (!loaded_ || command.Number < 0) return Answer(name, "0");
      const std::string seconds = std::to_string(command.Number / 1000.0);
      const char* seek[] = {"seek", seconds.c_str(), "absolute", nullptr};
      return Answer(name, mpv_command_async(mpv_, 0, seek) >= 0 ? "1" : "0");
    }
    case TCommandKind::SetVolume: {
      // mpv's volume is already cubic (gain = (v/100)^3), so equal steps of the
      // player's level sound like equal steps; above 100 would only distort.
      volume_ = std::clamp(command.Number, 0, 100);
      double v = volume_;
      return Answer(name, mpv_set_property(mpv_, "volume", MPV_FORMAT_DOUBLE, &v) >= 0 ? "1" : "0");
    }
    case TCommandKind::SetAudioTrack: {
      if (!loaded_ || command.Number < 1 || command.Number > AudioTrackCount()) return Answer(name, "0");
      if (channel_ != 0) {
        channel_ = 0;
        ApplyFilters();
      }
      int64_t aid = command.Number;
      return Answer(name, mpv_set_property(mpv_, "aid", MPV_FORMAT_INT64, &aid) >= 0 ? "1" : "0");
    }
    case TCommandKind::SetAudioChannel: {
      if (!loaded_) return Answer(name, "0");
      if (command.Number != 0 &&
          ((command.Number != 1 && command.Number != 2) || Int("audio-params/channel-count") < 2)) {
        return Answer(name, "0");
      }
      channel_ = command.Number;
      return Answer(name, ApplyFilters() ? "1" : "0");
    }
    case TCommandKind::SetTranspose: return Answer(name, SetTranspose(command.Number) ? "1" : "0");
    case TCommandKind::SetTempo: return Answer(name, SetTempo(command.Number) ? "1" : "0");
    case TCommandKind::SetSoundDevice:
      // Headless and WAV runs keep their output: it is what tests listen to.
      if (options_.headless || !options_.pcmFifo.empty()) return Answer(name, "0");
      return Answer(name, mpv_set_property_string(mpv_, "audio-device", command.Text.c_str()) >= 0 ? "1" : "0");
    case TCommandKind::GetPlayState: return Answer(name, std::to_string(PlayState()));
    case TCommandKind::GetPlayPos:
      if (!loaded_) return Answer(name, "0");
      lastPosition_ = Double("time-pos", lastPosition_);
      return Answer(name, Milliseconds(lastPosition_));
    case TCommandKind::GetDuration: return Answer(name, loaded_ ? Milliseconds(Double("duration")) : "0");
    case TCommandKind::GetAudioTrack: {
      // Only separate tracks count: a single track is switched by channel.
      const int32_t tracks = loaded_ ? AudioTrackCount() : 0;
      return Answer(name, std::to_string(tracks >= 2 ? tracks : 0));
    }
    case TCommandKind::GetMediaInfo: return Answer(name, loaded_ ? MediaInfoJson() : "");
    case TCommandKind::GetSoundDevices:
      if (soundDevices_.empty()) soundDevices_ = SoundDevicesJson();
      return Answer(name, soundDevices_);
    case TCommandKind::GetVolume: return Answer(name, std::to_string(volume_));
    case TCommandKind::SetCaption: return Answer(name, SetCaption(command.Text) ? "1" : "0");
  }
}

bool TMediaEngine::ApplyFilters() {
  std::string chain = channel_ == 0 ? std::string() : ChannelFilter(channel_);
  // The pitch shifter holds back its first tens of milliseconds of sound: a song in
  // its own key goes without it and starts that much sooner. A key set while it
  // plays brings the shifter in then; once in, it stays to the song's end, so
  // going back to the song's key does not interrupt the sound again.
  if (pitchInChain_) {
    // "consistency": Rubber Band's method for keys that change while playing.
    if (!chain.empty()) chain += ",";
    chain +=
        std::string("@") + kPitchLabel + ":lavfi=[rubberband=pitchq=consistency:pitch=" + PitchScale(transpose_) + "]";
  }
  return mpv_set_property_string(mpv_, "af", chain.c_str()) >= 0;
}

bool TMediaEngine::SetTranspose(int32_t semitones) {
  if (semitones < kMinTranspose || semitones > kMaxTranspose) return false;
  transpose_ = semitones;
  // Outside a song the value waits for the next one's chain.
  if (!loaded_ && !openPending_) return true;
  if (!pitchInChain_) {
    if (semitones == 0) return true;
    pitchInChain_ = true;
    return ApplyFilters();
  }
  // The filter that is there takes the new ratio as it goes: no new chain.
  const std::string scale = PitchScale(semitones);
  const char* command[] = {"af-command", kPitchLabel, "pitch", scale.c_str(), nullptr};
  return mpv_command(mpv_, command) >= 0 || ApplyFilters();
}

bool TMediaEngine::SetTempo(int32_t percent) {
  if (percent < kMinTempo || percent > kMaxTempo) return false;
  tempo_ = percent;
  double speed = percent / 100.0;
  return mpv_set_property(mpv_, "speed", MPV_FORMAT_DOUBLE, &speed) >= 0;
}

}  // namespace korvela::clipwell
