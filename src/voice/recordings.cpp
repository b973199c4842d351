/*
 * Keeps a sorted, cached list of the recordings in one folder and acts on single files by name. A
 * folder change arms a timer, which rescans through Refresh and calls OnChanged only when the list
 * differs. A rescan opens just the files whose size or time changed, taking their details from
 * tags, then from the file name, then from the file system. Operations on a single recording go
 * through PathOf first, which ties the name to a regular file in the folder.
 */
#include "voice/recordings.h"

#include <gio/gio.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <system_error>

#include "platform/debug_log.h"
#include "state/json_text_writer.h"
#include "voice/gst_start.h"

namespace korvela {
namespace {

// Changes come in bursts (a recording grows with every page the recorder
// writes): they are read together, at most twice a second.
constexpr unsigned kRefreshDelayMs = 500;
// A file the decoders cannot make sense of is given up after this long.
constexpr GstClockTime kDiscoverTimeout = 3 * GST_SECOND;
// The same separator RecordingFileName writes. It is five bytes long, since the dash takes three
// in UTF-8, so its length is taken from the string and not counted in characters.
constexpr const char* kSeparator = " \u2013 ";

// The size test refuses a bare ".ogg". A zero byte is refused because c_str() would end the path
// there and name a different file. The extension is compared case by case, so "a.OGG" is not
// listed.
bool IsPlainOggName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return false;
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".ogg") == 0;
}

// GStreamer hands over a copy of the string, which is freed here. A missing list or tag gives an
// empty string, which TakeTags and Read treat as still to be filled.
std::string TagString(const GstTagList* tags, const char* tag) {
  gchar* value = nullptr;
  if (tags == nullptr || !gst_tag_list_get_string(tags, tag, &value) || value == nullptr) return {};
  std::string out = value;
  g_free(value);
  return out;
}

// The padding (5 becomes "05") keeps dates the same width, and Refresh relies on that to sort them
// as text.
std::string TwoDigits(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// The tag's date as written, local time without a zone: GStreamer reads a date
// without an offset as UTC, but the recorder writes the singer's local time.
std::string TagDate(const GstTagList* tags) {
  GstDateTime* at = nullptr;
  if (tags == nullptr || !gst_tag_list_get_date_time(tags, GST_TAG_DATE_TIME, &at) || at == nullptr) return {};
  std::string out;
  // A tag with only a year or a day gives nothing, so that Read falls back to the fuller date in
  // the file name. Missing seconds count as 0.
  if (gst_date_time_has_day(at) && gst_date_time_has_time(at)) {
    out = std::to_string(gst_date_time_get_year(at)) + "-" + TwoDigits(gst_date_time_get_month(at)) + "-" +
          TwoDigits(gst_date_time_get_day(at)) + "T" + TwoDigits(gst_date_time_get_hour(at)) + ":" +
          TwoDigits(gst_date_time_get_minute(at)) + ":" +
          TwoDigits(gst_date_time_has_second(at) ? gst_date_time_get_second(at) : 0);
  }
  gst_date_time_unref(at);
  return out;
}

// Called once for each stream of a file. A field already filled is left alone, so the first stream
// that has a value decides it.
void TakeTags(const GstTagList* tags, TRecording& into) {
  if (into.title.empty()) into.title = TagString(tags, GST_TAG_TITLE);
  if (into.singer.empty()) into.singer = TagString(tags, GST_TAG_ARTIST);
  if (into.performer.empty()) into.performer = TagString(tags, GST_TAG_PERFORMER);
  if (into.date.empty()) into.date = TagDate(tags);
}

// Running past the end counts as a mismatch, so callers need not check the length for each group.
bool IsDigits(const std::string& text, size_t at, size_t count) {
  for (size_t i = at; i < at + count; ++i)
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  return true;
}

}  // namespace

std::optional<TRecording> RecordingFromFileName(const std::string& fileName) {
  // "2027-01-05 20.14.03" is 19 bytes.
  const std::string& n = fileName;
  if (!IsPlainOggName(n) || n.size() < 19 || !IsDigits(n, 0, 4) || n[4] != '-' || !IsDigits(n, 5, 2) || n[7] != '-' ||
      !IsDigits(n, 8, 2) || n[10] != ' ' || !IsDigits(n, 11, 2) || n[13] != '.' || !IsDigits(n, 14, 2) ||
      n[16] != '.' || !IsDigits(n, 17, 2)) {
    return std::nullopt;
  }
  TRecording r;
  r.fileName = n;
  r.date = n.substr(0, 10) + "T" + n.substr(11, 2) + ":" + n.substr(14, 2) + ":" + n.substr(17, 2);
  // The subtraction cannot wrap: the checks above pass only names of 23 bytes or more, because in
  // a shorter one the ".ogg" would overlap the seconds and fail the digit test.
  std::string rest = n.substr(19, n.size() - 19 - 4);
  // Without a separator right after the time only the date is known. Title and performer stay
  // empty.
  if (rest.rfind(kSeparator, 0) != 0) return r;
  rest = rest.substr(std::string(kSeparator).size());
  // The performer is the last part: a song's name may hold the separator itself.
  const size_t last = rest.rfind(kSeparator);
  if (last == std::string::npos) {
    r.title = rest;
  } else {
    // With "Song – Part 2 – Guest" the title becomes "Song – Part 2" and the performer "Guest".
    r.title = rest.substr(0, last);
    r.performer = rest.substr(last + std::string(kSeparator).size());
  }
  return r;
}

// Only the watch starts here. The files are first read when List or Refresh is called, or when the
// watch reports a change.
TRecordings::TRecordings(std::filesystem::path folder) : folder_(std::move(folder)) { WatchFolder(); }

// The timer and the signal handler both hold a bare pointer to this object, so both must be gone
// before its memory is.
TRecordings::~TRecordings() {
  OnChanged = nullptr;
  if (refreshSource_ != 0) g_source_remove(refreshSource_);
  if (monitor_ != nullptr) {
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_file_monitor_cancel(monitor_);
    g_object_unref(monitor_);
  }
}

// The handler ignores which file changed and how, as Refresh compares the whole folder anyway. If
// no watch can be set up, the list still works but changes only when Refresh is called directly.
void TRecordings::WatchFolder() {
  // A folder that is not there yet is watched too: GIO looks for it to appear.
  GFile* file = g_file_new_for_path(folder_.c_str());
  GError* error = nullptr;
  monitor_ = g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
  g_object_unref(file);
  if (monitor_ == nullptr) {
    DebugLog(std::string("Error.Recordings: the folder cannot be watched: ") + (error ? error->message : ""));
    g_clear_error(&error);
    return;
  }
  g_signal_connect(monitor_, "changed",
                   G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self) {
                     static_cast<TRecordings*>(self)->FolderChanged();
                   }),
                   this);
}

// The first change arms the timer and later ones ride along: changes at 0, 100 and 400 ms lead to
// one read at 500 ms. The timer is not pushed back, so a file that keeps growing cannot hold off
// the refresh for good.
void TRecordings::FolderChanged() {
  if (refreshSource_ == 0) refreshSource_ = g_timeout_add(kRefreshDelayMs, &TRecordings::RefreshDue, this);
}

// The id is cleared first, since this source ends on return: a change reported from now on can arm
// a new timer, and the destructor will not remove a dead one. Exceptions stop here because they
// must not pass through GLib's C code.
int TRecordings::RefreshDue(void* self) {
  auto* recordings = static_cast<TRecordings*>(self);
  recordings->refreshSource_ = 0;
  try {
    if (recordings->Refresh() && recordings->OnChanged) recordings->OnChanged();
  } catch (const std::exception& e) {
    DebugLog(std::string("Error.Recordings: ") + e.what());
  } catch (...) {
    DebugLog("Error.Recordings: the list could not be read");
  }
  return G_SOURCE_REMOVE;
}

// The reference is to the member itself, so its contents change with the next Refresh. Copy what
// must outlast one.
const std::vector<TRecording>& TRecordings::List() {
  if (!listed_) Refresh();
  return list_;
}

// Blocks the calling thread, for up to the discovery timeout on a file that gives no answer. It
// always returns an entry: a failed discovery costs the length and the tags, while the fallbacks
// below still supply a title.
TRecording TRecordings::Read(const std::filesystem::path& path) const {
  const std::string name = path.filename().string();
  TRecording r;
  r.fileName = name;
  EnsureGstStarted();
  GError* error = nullptr;
  // The discovery runs its own pipeline and waits on that pipeline's bus only:
  // nothing of the main loop runs meanwhile, and the timeout bounds the wait for
  // a file that is broken or still being written.
  GstDiscoverer* discoverer = gst_discoverer_new(kDiscoverTimeout, &error);
  if (discoverer != nullptr) {
    // The URI form escapes spaces and the dashes of the usual names. It is null for a relative
    // path, and then only the fallbacks are used.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    GstDiscovererInfo* info = uri != nullptr ? gst_discoverer_discover_uri(discoverer, uri, &error) : nullptr;
    g_free(uri);
    if (info != nullptr) {
      // GStreamer counts in nanoseconds: 185250000000 becomes 185250 ms. An unknown duration
      // leaves the length at 0.
      const GstClockTime duration = gst_discoverer_info_get_duration(info);
      if (GST_CLOCK_TIME_IS_VALID(duration)) r.lengthMs = static_cast<int64_t>(duration / GST_MSECOND);
      GList* streams = gst_discoverer_info_get_stream_list(info);
      for (GList* s = streams; s != nullptr; s = s->next)
        TakeTags(gst_discoverer_stream_info_get_tags(GST_DISCOVERER_STREAM_INFO(s->data)), r);
      // The tag lists belong to the stream entries, so these are freed only after TakeTags has
      // copied the text out.
      gst_discoverer_stream_info_list_free(streams);
      g_object_unref(info);
    }
    g_object_unref(discoverer);
  }
  // Checked apart from the info, because discovery can return a partial info together with an
  // error.
  if (error != nullptr) {
    DebugLog("Error.Recordings: " + name + ": " + error->message);
    g_clear_error(&error);
  }
  // What the tags leave out, the name tells; the date, else, the file's own time.
  if (const auto fromName = RecordingFromFileName(name)) {
    if (r.title.empty()) r.title = fromName->title;
    if (r.performer.empty()) r.performer = fromName->performer;
    if (r.date.empty()) r.date = fromName->date;
  }
  if (r.title.empty()) r.title = path.stem().string();
  if (r.date.empty()) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) r.date = RecordingDate(st.st_mtime);
  }
  return r;
}

// True means the visible list differs from the last one. A missing or unreadable folder gives an
// empty list, not a failure.
bool TRecordings::Refresh() {
  listed_ = true;
  std::vector<TRecording> list;
  std::map<std::string, TSeen> seen;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code fileError;
    // The regular-file test follows links, so a link to a regular file would pass it. The second
    // test is what keeps links out.
    if (!IsPlainOggName(name) || !it->is_regular_file(fileError) || it->is_symlink(fileError)) continue;
    TSeen now;
    now.size = it->file_size(fileError);
    now.modified = it->last_write_time(fileError);
    if (fileError) continue;  // gone meanwhile
    const auto known = seen_.find(name);
    // Same size and time mean the earlier result is reused, which spares a discovery for each
    // untouched file.
    if (known != seen_.end() && known->second.size == now.size && known->second.modified == now.modified) {
      now.recording = known->second.recording;
    } else {
      now.recording = Read(it->path());
    }
    list.push_back(now.recording);
    seen.emplace(name, std::move(now));
  }
  // The dates have a fixed width with the largest unit first, so comparing them as text orders
  // them by time. The file name settles equal dates. Without it, the directory's order could make
  // an unchanged list look different.
  std::sort(list.begin(), list.end(), [](const TRecording& a, const TRecording& b) {
    return a.date != b.date ? a.date > b.date : a.fileName > b.fileName;
  });
  // Replaced even when the list stays the same: it holds the new sizes and times for the next
  // comparison and drops files that are gone.
  seen_ = std::move(seen);
  if (list == list_) return false;
  list_ = std::move(list);
  return true;
}

std::string TRecordings::ListJson() {
  std::vector<std::string> items;
  for (const TRecording& r : List()) {
    items.push_back(JsonObjectWriter(JsonEscape::Plain)
                        .String("file", r.fileName)
                        .String("title", r.title)
                        .String("singer", r.singer)
                        .String("performer", r.performer)
                        .String("date", r.date)
                        .Integer("length", r.lengthMs)
                        .Boolean("recording", !beingRecorded_.empty() && r.fileName == beingRecorded_)
                        .Text());
  }
  return JsonArrayText(items);
}

// The mark is not part of TRecording; ListJson works it out from this name. Refresh therefore
// cannot notice a change of it, and listeners are told here.
void TRecordings::SetBeingRecorded(const std::string& fileName) {
  if (fileName == beingRecorded_) return;
  beingRecorded_ = fileName;
  if (OnChanged) OnChanged();
}

// The name is checked before it is joined to the folder, since joining an absolute path would
// replace the folder altogether.
std::optional<std::filesystem::path> TRecordings::PathOf(const std::string& name) const {
  if (!IsPlainOggName(name)) return std::nullopt;
  const std::filesystem::path path = folder_ / name;
  // The file itself, never what a link points to: a link could lead anywhere.
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, ec);
  if (ec || status.type() != std::filesystem::file_type::regular) return std::nullopt;
  return path;
}

bool TRecordings::Delete(const std::string& name) {
  const auto path = PathOf(name);
  if (!path) return false;
  // Should the file become a link meanwhile, remove() takes the link, not its target.
  std::error_code ec;
  // Also false when the file went away between the check and this call.
  if (!std::filesystem::remove(*path, ec)) {
    DebugLog("Error.Recordings: " + name + " was not deleted: " + ec.message());
    return false;
  }
  // Told at once, not when the folder's watch comes round to it.
  if (Refresh() && OnChanged) OnChanged();
  return true;
}

// Static, because the reply in Reveal may come after the TRecordings object is gone. A failure is
// only logged.
void TRecordings::OpenFolderWithDefault(const std::string& folderUri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(folderUri.c_str(), nullptr, &error)) {
    DebugLog(std::string("Error.Recordings: the folder could not be opened: ") + (error ? error->message : ""));
    g_clear_error(&error);
  }
}

// The D-Bus call ends in a callback that uses nothing but its own copy of the folder's URI, so it
// needs neither this object nor the strings freed below.
bool TRecordings::Reveal(const std::string& name) {
  const auto path = PathOf(name);
  if (!path) return false;
  gchar* fileUri = g_filename_to_uri(path->c_str(), nullptr, nullptr);
  gchar* folderUri = g_filename_to_uri(folder_.c_str(), nullptr, nullptr);
  if (fileUri == nullptr || folderUri == nullptr) {
    g_free(fileUri);
    g_free(folderUri);
    return false;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    OpenFolderWithDefault(folderUri);
  } else {
    // The array must end in null for the "^as" format. The variant copies the strings, so fileUri
    // can be freed while the call is still pending.
    const gchar* uris[] = {fileUri, nullptr};
    // No file manager on the bus (or one that fails) leaves the folder to its default program.
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          // The callback owns this copy and frees it on each path, also after an exception.
          gchar* uri = static_cast<gchar*>(data);
          try {
            GError* callError = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &callError);
            if (reply != nullptr) {
              g_variant_unref(reply);
            } else {
              DebugLog(std::string("Recordings: no file manager showed the file: ") +
                       (callError ? callError->message : ""));
              g_clear_error(&callError);
              OpenFolderWithDefault(uri);
            }
          } catch (...) {
            DebugLog("Error.Recordings: the folder could not be shown");
          }
          g_free(uri);
        },
        g_strdup(folderUri));
    // Drops only this function's reference; the pending call holds its own.
    g_object_unref(bus);
  }
  g_free(fileUri);
  g_free(folderUri);
  return true;
}

}  // namespace korvela
