#include "queue/play_objects.h"

#include <filesystem>

#include "cache/cache_place.h"
#include "cache/url_names.h"
#include "state/json_text_writer.h"

namespace korvela {

// ---- play file --------------------------------------------------------------

TKxPlayFile::TKxPlayFile() : FCacheDown(std::make_unique<TDownTask>(this)) {}

TKxPlayFile::~TKxPlayFile() = default;

void TKxPlayFile::SetFileUrl(const std::string& value) {
  if (value == FFileUrl) return;
  FFileUrl = value;
  FCacheDown->SetFileUrl(value);
}

std::string TKxPlayFile::FileName() const { return FileNameFromUrl(FFileUrl); }

std::string TKxPlayFile::StartDownCache(const std::vector<std::string>& cacheDirs, const std::string& cacheDir,
                                        const std::string& songNumber) {
  std::string found;
  const std::string cacheName = CacheFileNameFromUrl(FFileUrl);
  const auto take = [&](const std::string& dir) {
    found = (std::filesystem::path(dir) / cacheName).string();
    FCacheDown->SetTargetDir(dir);
  };
  for (const std::string& dir : cacheDirs) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(std::filesystem::path(dir) / cacheName, ec)) {
      take(dir);
      break;
    }
  }
  // Earlier versions named a cache file after the address's file name alone, which
  // addresses in different folders share. Only a name that is the song's own
  // catalogue number (the key the service and the cache know a song by) ties such
  // a file to this song; any other is left alone and the song is fetched anew.
  const bool ownLegacyName = !songNumber.empty() && LegacyCacheFileNameFromUrl(FFileUrl) == songNumber + ".kxd";
  for (size_t i = 0; found.empty() && ownLegacyName && i < cacheDirs.size(); ++i)
    if (TCachePlace{FFileUrl, cacheDirs[i]}.AdoptLegacyFile()) take(cacheDirs[i]);
  if (found.empty()) FCacheDown->SetTargetDir(cacheDir);
  FCacheDown->Start();
  return found;
}

void TKxPlayFile::StopDownCache() { FCacheDown->Stop(); }

// ---- song file --------------------------------------------------------------

// The text forms are written member by member: the page asks for pages of the
// queue often, and building a JSON tree per order cost several times as much.
std::string TKxSongFile::ToJson() const {
  return JsonObjectWriter(JsonEscape::Plain)
      .String("SongNumber", SongNumber)
      .String("FileName", FileName())
      .String("FileURL", FileUrl())
      .Integer("VoiceChannel", VoiceChannel)
      .String("Key", Key)
      .String("AdUrl", AdUrl)
      .Text();
}

void TKxSongFile::FromJsonValue(const OrderedJson& o) {
  if (auto v = json_member::FoundText(o, "SongNumber")) SongNumber = *v;
  // Written as "FileURL" but read as "FileUrl": take either, so a written file reads back whole.
  if (auto v = json_member::FoundText(o, "FileUrl")) SetFileUrl(*v);
  else if (auto w = json_member::FoundText(o, "FileURL")) SetFileUrl(*w);
  if (auto v = json_member::FoundInteger(o, "VoiceChannel")) VoiceChannel = *v;
  if (auto v = json_member::FoundText(o, "Key")) Key = *v;
  if (auto v = json_member::FoundText(o, "AdUrl")) AdUrl = *v;
}

// ---- song -------------------------------------------------------------------

std::string TKxSong::Title() const { return SongName + "(" + LanguageName + ")_" + SingerName; }

std::string TKxSong::ToJson() const {
  return JsonObjectWriter(JsonEscape::Plain)
      .String("SongNumber", SongNumber)
      .String("SongName", SongName)
      .String("Version", Version)
      .String("SingerName", SingerName)
      .String("LanguageName", LanguageName)
      .String("PublishDate", FormatDateTime(PublishDate))
      .Integer("Duration", Duration)
      .String("Description", Description)
      .String("Tag", Tag)
      .String("MtvStyle", MtvStyle)
      .String("MusicStyle", MusicStyle)
      .String("Feeling", Feeling)
      .String("Years", Years)
      .Raw("SongFile", FSongFile->ToJson())
      .Text();
}

void TKxSong::FromJsonValue(const OrderedJson& o) {
  struct TextKey {
    const char* key;
    std::string TKxSong::*field;
  };
  static const TextKey kTexts[] = {
      {"SongNumber", &TKxSong::SongNumber},
      {"SongName", &TKxSong::SongName},
      {"Version", &TKxSong::Version},
      {"SingerName", &TKxSong::SingerName},
      {"LanguageName", &TKxSong::LanguageName},
      {"Description", &TKxSong::Description},
      {"Tag", &TKxSong::Tag},
      {"MtvStyle", &TKxSong::MtvStyle},
      {"MusicStyle", &TKxSong::MusicStyle},
      {"Feeling", &TKxSong::Feeling},
      {"Years", &TKxSong::Years},
  };
  for (const TextKey& k : kTexts)
    if (auto v = json_member::FoundText(o, k.key)) this->*k.field = *v;
  if (auto v = json_member::FoundDateTime(o, "PublishDate")) PublishDate = *v;
  if (auto v = json_member::FoundInteger(o, "Duration")) Duration = *v;
  if (const OrderedJson* file = json_member::FoundObject(o, "SongFile")) FSongFile->FromJsonValue(*file);
}

// ---- order ------------------------------------------------------------------

std::string TKxPlayOrder::ToJson() const {
  JsonObjectWriter json(JsonEscape::Plain);
  json.Integer("OrderId", OrderId).Integer("OrdNo", OrdNo).String("Source", Source);
  // Only when named: an order without a performer reads as it always has.
  if (!Performer.empty()) json.String("Performer", Performer);
  return json.Boolean("Played", Played).Raw("Song", Song().ToJson()).Text();
}

void TKxPlayOrder::FromJsonValue(const OrderedJson& o) {
  if (auto v = json_member::FoundInteger(o, "OrderId")) OrderId = *v;
  if (auto v = json_member::FoundInteger(o, "OrdNo")) OrdNo = *v;
  if (auto v = json_member::FoundText(o, "Source")) Source = *v;
  if (auto v = json_member::FoundText(o, "Performer")) Performer = *v;
  if (auto v = json_member::FoundBoolean(o, "Played")) Played = *v;
  if (const OrderedJson* song = json_member::FoundObject(o, "Song")) Song().FromJsonValue(*song);
}

// ---- history ----------------------------------------------------------------

std::string TKxPlayHistory::ToJson() const {
  return JsonObjectWriter(JsonEscape::Plain)
      .String("SongNumber", SongNumber)
      .String("StartTime", FormatDateTime(StartTime))
      .String("StopTime", FormatDateTime(StopTime))
      .Raw("Song", Song().ToJson())
      .Text();
}

void TKxPlayHistory::FromJsonValue(const OrderedJson& o) {
  if (auto v = json_member::FoundText(o, "SongNumber")) SongNumber = *v;
  if (auto v = json_member::FoundDateTime(o, "StartTime")) StartTime = *v;
  if (auto v = json_member::FoundDateTime(o, "StopTime")) StopTime = *v;
  if (const OrderedJson* song = json_member::FoundObject(o, "Song")) Song().FromJsonValue(*song);
}

// ---- text forms shared by the four ------------------------------------------

#define KX_TEXT_FORMS(Type)                                         \
  void Type::FromJson(std::string_view text) {                      \
    if (auto o = json_member::ParseObject(text)) FromJsonValue(*o); \
  }
KX_TEXT_FORMS(TKxSongFile)
KX_TEXT_FORMS(TKxSong)
KX_TEXT_FORMS(TKxPlayOrder)
KX_TEXT_FORMS(TKxPlayHistory)
#undef KX_TEXT_FORMS

}  // namespace korvela
