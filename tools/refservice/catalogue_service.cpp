/*
 * Serves a song catalogue over HTTP as JSON: the stored text as it is, a filtered and paged
 * search, and summaries by singer and by language. Nothing is cached between requests; a handler
 * loads the text through CatalogueText, and the search and summaries then turn it into Song
 * records, filter, group or sort them, and build the reply. Parameter helpers throw BadRequest on
 * input they cannot accept, and the wrapper made by Answering turns that into a 400 reply, so they
 * must run inside such a handler.
 */
#include "catalogue_service.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace korvela::refservice {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// The number is text, so it is compared character by character. The same holds for addedOn, so
// "new" follows the calendar only if the dates are written to sort as text, such as year first.
struct Song {
  std::string number, name, singer, initials, singerInitials, language, addedOn;
  int popularity = 0, seconds = 0;
};

// A request the catalogue cannot answer: status 400 with this text.
struct BadRequest {
  std::string error;
};

// The stored catalogue text: the root's file when it has one, else a small list.
std::string CatalogueText(const fs::path& root) {
  // Opened again on each call, so an edited file takes effect with the next request.
  std::ifstream in(root / "catalogue.json");
  if (in) return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  Json songs = Json::array();
  const char* names[][3] = {
      {"100001", "月亮代表我的心", "邓丽君"}, {"100002", "甜蜜蜜", "邓丽君"}, {"100003", "朋友", "周华健"},
      {"100004", "后来", "刘若英"},           {"100005", "童话", "光良"},     {"100006", "Yesterday", "The Beatles"}};
  // These entries carry no language, initials or popularity, so with the built-in list a language
  // filter finds nothing and the language summary is empty.
  for (const auto& n : names) songs.push_back(Json{{"SongNumber", n[0]}, {"SongName", n[1]}, {"Singer", n[2]}});
  return Json{{"Songs", songs}}.dump();
}

// The catalogue's songs in stored order; members that are missing or of another
// type read as empty or 0.
std::vector<Song> Songs(const fs::path& root) {
  // With exceptions turned off, malformed text gives a discarded value that is not an object, so
  // it ends as an empty list.
  const Json all = Json::parse(CatalogueText(root), nullptr, false);
  std::vector<Song> songs;
  if (!all.is_object() || !all.contains("Songs") || !all["Songs"].is_array()) return songs;
  for (const Json& e : all["Songs"]) {
    if (!e.is_object()) continue;
    // The check with contains has to come first, because operator[] on a const object needs the
    // key to exist.
    auto text = [&](const char* key) {
      return e.contains(key) && e[key].is_string() ? e[key].get<std::string>() : std::string();
    };
    auto number = [&](const char* key) {
      return e.contains(key) && e[key].is_number_integer() ? e[key].get<int>() : 0;
    };
    songs.push_back(Song{text("SongNumber"), text("SongName"), text("Singer"), text("Initials"), text("SingerInitials"),
                         text("Language"), text("AddedOn"), number("Popularity"), number("Seconds")});
  }
  return songs;
}

// Lower case for the ASCII letters; the bytes of other characters stay as they are,
// so Chinese text matches as written.
std::string Lower(std::string s) {
  // In UTF-8 the bytes of a multi-byte character all lie outside A to Z, so the loop cannot damage
  // one.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The caller must pass lowerPart already in lower case, since only the text is lowered here. An
// empty part matches every text.
bool Contains(const std::string& text, const std::string& lowerPart) {
  return Lower(text).find(lowerPart) != std::string::npos;
}

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool StartsWith(const std::string& text, const std::string& lowerPart) { return Lower(text).rfind(lowerPart, 0) == 0; }

// A whole number parameter, `fallback` when absent.
int Count(const httplib::Request& req, const char* name, int fallback) {
  if (!req.has_param(name)) return fallback;
  const std::string text = req.get_param_value(name);
  // Nine digits give at most 999999999, which fits an int, so stoi cannot throw. A sign or a
  // parameter present but empty is refused.
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    throw BadRequest{std::string(name) + " must be a whole number"};
  return std::stoi(text);
}

// One of `allowed`, the first when absent.
std::string Choice(const httplib::Request& req, const char* name, const std::vector<std::string>& allowed) {
  if (!req.has_param(name)) return allowed.front();
  const std::string value = req.get_param_value(name);
  if (std::find(allowed.begin(), allowed.end(), value) == allowed.end()) {
    std::string list;
    for (const std::string& a : allowed) list += (list.empty() ? "" : ", ") + a;
    throw BadRequest{std::string(name) + " must be one of " + list};
  }
  return value;
}

Json Search(const fs::path& root, const httplib::Request& req) {
  const std::string q = Lower(req.get_param_value("q"));
  const std::string by = Choice(req, "by", {"all", "title", "singer", "initials"});
  const std::string sort = Choice(req, "sort", {"popular", "new", "title"});
  const int page = Count(req, "page", 1);
  // Count lets 0 through, and page - 1 would then turn into a huge unsigned offset below.
  if (page < 1) throw BadRequest{"page must be 1 or more"};
  // An out-of-range size is adjusted, not refused: 0 becomes 1 and 500 becomes 100, and PageSize
  // reports the adjusted value.
  const int size = std::clamp(Count(req, "size", 20), 1, 100);
  const std::string lang = req.get_param_value("lang");
  const std::string singer = req.get_param_value("singer");

  std::vector<Song> found;
  for (const Song& s : Songs(root)) {
    if (!lang.empty() && s.language != lang) continue;
    if (!singer.empty() && s.singer != singer) continue;
    const bool title = Contains(s.name, q), bySinger = Contains(s.singer, q);
    const bool initials = StartsWith(s.initials, q) || StartsWith(s.singerInitials, q);
    // Skips the song when the chosen field does not match; the last branch, for "all", needs just
    // one of the three to match.
    if (by == "title"      ? !title
        : by == "singer"   ? !bySinger
        : by == "initials" ? !initials
                           : !(title || bySinger || initials))
      continue;
    found.push_back(s);
  }
  // Ties under the chosen order fall through to the song number, which keeps pages consistent
  // between requests when numbers are unique.
  std::sort(found.begin(), found.end(), [&](const Song& a, const Song& b) {
    if (sort == "popular" && a.popularity != b.popularity) return a.popularity > b.popularity;
    if (sort == "new" && a.addedOn != b.addedOn) return a.addedOn > b.addedOn;
    if (sort == "title" && a.initials != b.initials) return a.initials < b.initials;
    if (sort == "title" && a.name != b.name) return a.name < b.name;
    return a.number < b.number;
  });

  Json songs = Json::array();
  // Page 3 of size 20 starts at index 40, so 45 matches leave five songs. A page past the end
  // gives an empty list with the full Total.
  const size_t first = static_cast<size_t>(page - 1) * static_cast<size_t>(size);
  for (size_t i = first; i < found.size() && i < first + static_cast<size_t>(size); ++i) {
    const Song& s = found[i];
    songs.push_back(Json{{"SongNumber", s.number},
                         {"SongName", s.name},
                         {"Singer", s.singer},
                         {"Initials", s.initials},
                         {"Language", s.language},
                         {"Popularity", s.popularity},
                         {"AddedOn", s.addedOn},
                         {"Seconds", s.seconds}});
  }
  return Json{{"Total", found.size()}, {"Page", page}, {"PageSize", size}, {"Songs", songs}};
}

Json Singers(const fs::path& root, const httplib::Request& req) {
  const std::string lang = req.get_param_value("lang");
  const std::string q = Lower(req.get_param_value("q"));
  struct Singer {
    std::string name, initials, language;
    int songs = 0;
    long popularity = 0;
  };
  std::vector<Singer> singers;
  // Maps a singer's name to an index in the vector, not a pointer, because push_back may move the
  // elements.
  std::map<std::string, size_t> at;
  for (const Song& s : Songs(root)) {
    if (s.singer.empty() || (!lang.empty() && s.language != lang)) continue;
    if (!q.empty() && !Contains(s.singer, q) && !StartsWith(s.singerInitials, q)) continue;
    // The size before insertion is the index a new singer will get; for a known name emplace
    // changes nothing and returns the existing entry.
    auto [it, added] = at.emplace(s.singer, singers.size());
    // Initials and language come from the singer's first song that passed the filters, and the
    // totals count only such songs.
    if (added) singers.push_back(Singer{s.singer, s.singerInitials, s.language});
    Singer& one = singers[it->second];
    ++one.songs;
    one.popularity += s.popularity;
  }
  std::stable_sort(singers.begin(), singers.end(), [](const Singer& a, const Singer& b) {
    return a.popularity != b.popularity ? a.popularity > b.popularity : a.name < b.name;
  });
  Json list = Json::array();
  for (const Singer& s : singers)
    list.push_back(Json{{"Name", s.name}, {"Initials", s.initials}, {"Language", s.language}, {"Songs", s.songs}});
  return Json{{"Singers", list}};
}

Json Languages(const fs::path& root) {
  std::map<std::string, int> counts;
  for (const Song& s : Songs(root))
    if (!s.language.empty()) ++counts[s.language];
  std::vector<std::pair<std::string, int>> order(counts.begin(), counts.end());
  // The map supplies codes in ascending order and the stable sort keeps that for equal counts: en
  // 2, ja 5, zh 5 becomes ja, zh, en.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  Json list = Json::array();
  for (const auto& [code, songs] : order) list.push_back(Json{{"Code", code}, {"Songs", songs}});
  return Json{{"Languages", list}};
}

void AllowAnyOrigin(httplib::Response& res) { res.set_header("Access-Control-Allow-Origin", "*"); }

// Answers with what `make` returns, or 400 for a request it cannot answer.
template <typename Make>
httplib::Server::Handler Answering(Make make) {
  return [make](const httplib::Request& req, httplib::Response& res) {
    // Set before the work starts, so a page from another origin can read the 400 replies too.
    AllowAnyOrigin(res);
    try {
      res.set_content(make(req).dump(), "application/json");
    } catch (const BadRequest& bad) {
      res.status = 400;
      res.set_content(Json{{"Error", bad.error}}.dump(), "application/json");
    }
  };
}

}  // namespace

void RegisterCatalogue(httplib::Server& server, const fs::path& root) {
  // The root is captured by value because the handlers outlive this call.
  server.Get("/catalogue.json", [root](const httplib::Request&, httplib::Response& res) {
    AllowAnyOrigin(res);
    res.set_content(CatalogueText(root), "application/json");
  });
  server.Get("/catalogue", Answering([root](const httplib::Request& req) { return Search(root, req); }));
  server.Get("/catalogue/singers", Answering([root](const httplib::Request& req) { return Singers(root, req); }));
  server.Get("/catalogue/languages", Answering([root](const httplib::Request&) { return Languages(root); }));
  // A page's cross-origin preflight.
  server.Options(R"(/catalogue(\.json|/singers|/languages)?)", [](const httplib::Request& req, httplib::Response& res) {
    AllowAnyOrigin(res);
    res.set_header("Access-Control-Allow-Methods", "GET, OPTIONS");
    // Repeats the headers the browser asked for, so no fixed list is needed.
    const std::string asked = req.get_header_value("Access-Control-Request-Headers");
    if (!asked.empty()) res.set_header("Access-Control-Allow-Headers", asked);
    res.set_header("Access-Control-Max-Age", "600");
    res.status = 204;
  });
}

}  // namespace korvela::refservice
