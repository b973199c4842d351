// The demo's catalogue as the program's pages reach it: the reference service serving
// the demo root that the build made, asked over real HTTP. The pages run under their
// own origin, so every answer must allow any origin. Also what the demo's songs say
// about themselves: the stereo songs' address answers name the side that sings, and
// their files have the vocal there.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "player/wav_probe.h"
#include "support/ref_service.h"
#include "support/temp_dir.h"

namespace korvela {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The service serves this folder and the tests read their expected values from it, so an answer is
// compared with the files behind it.
const fs::path kRoot = KORVELA_DEMO_ROOT;

// A status of 0 means that the transfer itself failed, because Fetch fills it in only after curl
// reports success.
struct Reply {
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case
  // With exceptions turned off, a body that is not JSON gives a discarded value instead of a
  // throw, so a test can check is_object() and print the body.
  Json Parsed() const { return Json::parse(body, nullptr, false); }
  // An absent header reads as "", so a comparison with "*" fails as a plain expectation. Callers
  // must pass the name in lower case, as the map holds it.
  std::string Header(const std::string& lowerName) const {
    const auto it = headers.find(lowerName);
    return it == headers.end() ? "" : it->second;
  }
};

// One request; `method` "GET", "POST" (with `form`) or "OPTIONS" (with `header`).
Reply Fetch(const std::string& url, const std::string& method = "GET", const std::string& form = "",
            const std::string& header = "") {
  Reply reply;
  CURL* curl = curl_easy_init();
  // curl keeps a pointer to this list and does not copy it, so it is freed only after the request
  // has run.
  curl_slist* headers = header.empty() ? nullptr : curl_slist_append(nullptr, header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  // This option copies the form and also turns the request into a POST.
  if (method == "POST") curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, form.c_str());
  if (method == "OPTIONS") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "OPTIONS");
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  // The plus sign turns the lambda into a plain function pointer, which the variadic
  // curl_easy_setopt needs. Returning fewer bytes than were given would make curl abort the
  // transfer.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* body) {
        static_cast<std::string*>(body)->append(data, size * count);
        return size * count;
      });
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  // curl calls this once per header line, the status line included. That line has no colon and is
  // skipped.
  curl_easy_setopt(
      curl, CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t count, void* map) {
        const std::string line(data, size * count);
        // The first colon ends the name, so a value that has colons of its own, such as an
        // address, stays whole.
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
          std::string name = line.substr(0, colon);
          // HTTP header names are case-insensitive, so one spelling is kept for the lookups.
          std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
          std::string value = line.substr(colon + 1);
          value.erase(0, value.find_first_not_of(' '));
          // For " *\r\n" the two erasures leave "*". If nothing but line-end characters is left,
          // the search gives npos, npos + 1 wraps to 0 and the value becomes empty.
          value.erase(value.find_last_not_of("\r\n ") + 1);
          (*static_cast<std::map<std::string, std::string>*>(map))[name] = value;
        }
        return size * count;
      });
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

// A protocol command's answer.
Json Command(const test::RefService& service, const std::string& cmd, const Json& params) {
  // The JSON may hold characters such as "&" or "+" that mean something in a form, so it is
  // escaped first. The length 0 lets curl measure the string, and the result must go back through
  // curl_free.
  char* escaped = curl_easy_escape(nullptr, params.dump().c_str(), 0);
  const Reply reply = Fetch(service.Url("/telnet"), "POST", "VER=1.0&CMD=" + cmd + "&PARAMS=" + escaped);
  curl_free(escaped);
  // A failed status is recorded without stopping. If the body is not JSON either, the caller's
  // first at() throws and ends the test.
  EXPECT_EQ(reply.status, 200) << cmd;
  return reply.Parsed();
}

// Unlike Reply::Parsed, this throws on malformed JSON, so a broken demo root ends the test at
// once.
Json Stored(const std::string& name) { return Json::parse(test::ReadFile(kRoot / name)); }

std::vector<std::string> Numbers(const Json& songs) {
  std::vector<std::string> numbers;
  for (const Json& s : songs) numbers.push_back(s.at("SongNumber"));
  return numbers;
}

// GoogleTest builds a new fixture object for each test, so every test here has a service of its
// own and no state passes between them.
class DemoCatalogue : public testing::Test {
 protected:
  test::RefService service{kRoot};
  const Json catalogue = Stored("catalogue.json").at("Songs");
};

// A query as a page's script sends it: characters beyond ASCII and spaces escaped.
std::string Escaped(const std::string& query) {
  // The loop variable is unsigned because a signed char would make bytes from 0x80 up negative,
  // and they would pass the ASCII check unescaped.
  std::string out;
  for (unsigned char c : query) {
    // "&" and "=" pass unchanged and go on separating the parameters. For example, "singer=周"
    // becomes "singer=%E5%91%A8".
    if (c < 0x80 && c != ' ') {
      out += static_cast<char>(c);
    } else {
      // Room for the percent sign, two hex digits and the closing zero.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// `total` counts the matches on all pages, `count` those on the page asked for. `first` may name
// fewer songs than the page holds, and `pageSize` is the size the answer reports, which can differ
// from the size asked for.
struct Search {
  std::string query;
  size_t total;
  std::vector<std::string> first;  // the answer's first songs, in order
  int pageSize = 20;
  size_t count = 0;  // songs on the page
};

// The rows depend on the stored catalogue, so a song added or changed there can alter them. They
// also fix the limits: size=500 is answered as 100 and size=0 as 1. With 30 songs in pages of 12,
// page 3 holds 30 - 24 = 6, and page 4 is empty but still reports a total of 30.
TEST_F(DemoCatalogue, SearchesFindFilterSortAndPage) {
  ASSERT_EQ(catalogue.size(), 30u);
  // `q` can match part of a name in either case, while `singer` needs the whole name: "beatles"
  // finds three songs by singer, but "周杰" as `singer` finds none.
  const std::vector<Search> searches = {
      {"by=initials&q=YL", 1, {"100001"}, 20, 1},
      {"by=initials&q=yl", 1, {"100001"}, 20, 1},
      {"by=initials&q=zjl", 3, {"100009", "100008", "100010"}, 20, 3},  // the singer's initials
      {"by=initials&q=LDBW", 0, {}, 20, 0},                             // not a start
      {"by=title&q=月亮", 1, {"100001"}, 20, 1},
      {"by=title&q=LET", 2, {"100022", "100027"}, 20, 2},
      {"by=title&q=Beatles", 0, {}, 20, 0},
      {"by=singer&q=beatles", 3, {"100006", "100022", "100021"}, 20, 3},
      {"q=beyond", 3, {"100015", "100016", "100020"}, 20, 3},
      {"q=HKTK", 1, {"100015"}, 20, 1},
      {"singer=周杰伦", 3, {"100009", "100008", "100010"}, 20, 3},
      {"singer=周杰", 0, {}, 20, 0},
      {"lang=yue&sort=new", 6, {"100020", "100019", "100017", "100018", "100016", "100015"}, 20, 6},
      {"lang=ja&sort=title", 2, {"100028", "100029"}, 20, 2},
      {"lang=fr", 0, {}, 20, 0},
      {"lang=en&singer=The Beatles&by=title&q=e", 3, {"100006", "100022", "100021"}, 20, 3},
      {"", 30, {"100001", "100009", "100015"}, 20, 20},
      {"sort=new&size=3", 30, {"100030", "100029", "100028"}, 3, 3},
      {"page=2&size=12", 30, {}, 12, 12},
      {"page=3&size=12", 30, {}, 12, 6},
      {"page=4&size=12", 30, {}, 12, 0},
      {"page=99", 30, {}, 20, 0},
      {"size=500", 30, {}, 100, 30},
      {"size=0", 30, {"100001"}, 1, 1},
  };
  for (const Search& s : searches) {
    SCOPED_TRACE(s.query);
    const Reply reply = Fetch(service.Url("/catalogue?" + Escaped(s.query)));
    // Stops here because the at() calls below would throw on an error body.
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.Header("access-control-allow-origin"), "*");
    const Json answer = reply.Parsed();
    EXPECT_EQ(answer.at("Total"), s.total);
    EXPECT_EQ(answer.at("PageSize"), s.pageSize);
    const std::vector<std::string> numbers = Numbers(answer.at("Songs"));
    EXPECT_EQ(numbers.size(), s.count);
    // Without this stop, a short answer would send the iterator below past the end of the vector.
    ASSERT_GE(numbers.size(), s.first.size());
    EXPECT_EQ(std::vector<std::string>(numbers.begin(), numbers.begin() + s.first.size()), s.first);
  }
}

// Every song of the catalogue, in the answer's order, with the members a page shows.
TEST_F(DemoCatalogue, SortsAreOrdersOfTheWholeCatalogueAndPagesCutThem) {
  // Keyed by song number, so each answered song is compared with its own stored entry. A number
  // that is not in the catalogue makes at() throw.
  std::map<std::string, Json> stored;
  for (const Json& s : catalogue) stored[s.at("SongNumber")] = s;
  for (const std::string sort : {"popular", "new", "title"}) {
    SCOPED_TRACE(sort);
    // 100 is the largest page the service gives, and the whole catalogue fits on it.
    const Json all = Fetch(service.Url("/catalogue?size=100&sort=" + sort)).Parsed();
    ASSERT_EQ(all.at("Songs").size(), catalogue.size());
    for (size_t i = 0; i < all.at("Songs").size(); ++i) {
      const Json& song = all.at("Songs")[i];
      const Json& own = stored.at(song.at("SongNumber"));
      for (const char* key : {"SongName", "Singer", "Initials", "Language", "Popularity", "AddedOn", "Seconds"})
        EXPECT_EQ(song.at(key), own.at(key)) << key;
      if (i == 0) continue;
      const Json& before = all.at("Songs")[i - 1];
      if (sort == "popular") {
        // Neighbours may be equal, so ties pass in whatever order they come.
        EXPECT_GE(before.at("Popularity"), song.at("Popularity"));
      } else if (sort == "new") {
        // The dates are strings written year first, with fixed widths, so comparing them as text
        // orders them by time.
        EXPECT_GE(before.at("AddedOn"), song.at("AddedOn"));
      } else {
        // Sorting by title goes by the initials, not by the characters of the title.
        EXPECT_LE(before.at("Initials"), song.at("Initials"));
      }
    }
    // Pages of seven, one after another, are the same order.
    std::vector<std::string> paged;
    // Five pages have room for 35 songs: four full ones hold 28 of the 30, and the fifth holds the
    // last 2.
    for (int page = 1; page <= 5; ++page) {
      const Json one = Fetch(service.Url("/catalogue?size=7&sort=" + sort + "&page=" + std::to_string(page))).Parsed();
      EXPECT_EQ(one.at("Page"), page);
      for (const std::string& n : Numbers(one.at("Songs"))) paged.push_back(n);
    }
    // Equality also shows that ties fall the same way in every request. Otherwise a song could
    // appear on two pages or on none.
    EXPECT_EQ(paged, Numbers(all.at("Songs")));
  }
}

// A size of 0 is missing from this list because the service raises it to 1, while page=0 is
// refused. An empty sort is refused too, though leaving the parameter out is fine.
TEST_F(DemoCatalogue, BadParametersAreRefusedWithAReasonThatPagesMayRead) {
  for (const std::string query :
       {"page=x", "page=0", "page=-1", "page=1.5", "size=ten", "size=-3", "sort=loud", "by=colour", "sort="}) {
    SCOPED_TRACE(query);
    const Reply reply = Fetch(service.Url("/catalogue?" + query));
    EXPECT_EQ(reply.status, 400);
    // A browser hides an answer without this header from the page's script, and the reason for the
    // refusal would be lost with it.
    EXPECT_EQ(reply.Header("access-control-allow-origin"), "*");
    const Json answer = reply.Parsed();
    // value() throws on anything but an object, so a body of another kind must stop the test here.
    ASSERT_TRUE(answer.is_object()) << reply.body;
    EXPECT_FALSE(answer.value("Error", "").empty()) << reply.body;
  }
}

TEST_F(DemoCatalogue, EveryCataloguePathIsOpenToPagesOfAnyOrigin) {
  for (const std::string path : {"/catalogue", "/catalogue/singers", "/catalogue/languages", "/catalogue.json"}) {
    SCOPED_TRACE(path);
    const Reply get = Fetch(service.Url(path));
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.Header("access-control-allow-origin"), "*");
    // Browsers send such an OPTIONS request before some cross-origin requests and go on only if
    // the answer allows the method and the headers named.
    const Reply preflight = Fetch(service.Url(path), "OPTIONS", "", "Access-Control-Request-Headers: content-type");
    EXPECT_GE(preflight.status, 200);
    EXPECT_LT(preflight.status, 300);
    EXPECT_EQ(preflight.Header("access-control-allow-origin"), "*");
    EXPECT_NE(preflight.Header("access-control-allow-methods").find("GET"), std::string::npos);
    EXPECT_EQ(preflight.Header("access-control-allow-headers"), "content-type");
  }
  // The whole list stays as stored, for whoever reads it at once.
  EXPECT_EQ(Fetch(service.Url("/catalogue.json")).Parsed(), Stored("catalogue.json"));
}

TEST_F(DemoCatalogue, SingersAndLanguagesCountTheCataloguesSongs) {
  // Counted here from the stored catalogue: songs and total popularity per singer.
  struct Count {
    int songs = 0, popularity = 0;
  };
  // The empty language stands for no filter, so every song is counted.
  for (const std::string lang : {"", "yue", "en"}) {
    SCOPED_TRACE("lang=" + lang);
    std::map<std::string, Count> counts;
    for (const Json& s : catalogue) {
      if (!lang.empty() && s.at("Language") != lang) continue;
      Count& c = counts[s.at("Singer")];
      ++c.songs;
      c.popularity += s.at("Popularity").get<int>();
    }
    const Reply reply = Fetch(service.Url("/catalogue/singers?lang=" + lang));
    ASSERT_EQ(reply.status, 200);
    const Json singers = reply.Parsed().at("Singers");
    // Equal sizes catch singers left out of the answer, and the at() below throws on a name that
    // was not counted.
    ASSERT_EQ(singers.size(), counts.size());
    for (size_t i = 0; i < singers.size(); ++i) {
      const std::string name = singers[i].at("Name");
      EXPECT_EQ(singers[i].at("Songs"), counts.at(name).songs) << name;
      if (!lang.empty()) {
        EXPECT_EQ(singers[i].at("Language"), lang) << name;
      }
      if (i > 0) {
        // The answer carries no popularity, so the order is checked against the totals counted
        // above.
        EXPECT_GE(counts.at(singers[i - 1].at("Name")).popularity, counts.at(name).popularity) << name;
      }
    }
  }
  const Json beyond = Fetch(service.Url("/catalogue/singers?lang=yue")).Parsed().at("Singers").at(0);
  // Comparing whole objects also fails if the service adds a member.
  EXPECT_EQ(beyond, (Json{{"Name", "Beyond"}, {"Initials", "B"}, {"Language", "yue"}, {"Songs", 3}}));
  // The same parameter finds a singer by initials here and by the start of the name below.
  const Json found = Fetch(service.Url("/catalogue/singers?q=zjl")).Parsed().at("Singers");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].at("Name"), "周杰伦");
  EXPECT_EQ(Fetch(service.Url("/catalogue/singers?q=adel")).Parsed().at("Singers").at(0).at("Name"), "Adele");

  std::map<std::string, int> languages;
  for (const Json& s : catalogue) ++languages[s.at("Language")];
  const Json answer = Fetch(service.Url("/catalogue/languages")).Parsed().at("Languages");
  ASSERT_EQ(answer.size(), languages.size());
  for (size_t i = 0; i < answer.size(); ++i) {
    EXPECT_EQ(answer[i].at("Songs"), languages.at(answer[i].at("Code"))) << answer[i];
    if (i > 0) {
      EXPECT_GE(answer[i - 1].at("Songs"), answer[i].at("Songs"));
    }
  }
  // operator[] gives 0 for a language that is absent, so the check fails instead of throwing.
  for (const char* code : {"zh", "yue", "en"}) EXPECT_GE(languages[code], 5) << code;
}

// The search is asked through the configured address exactly as given, with only a query added, as
// a page would use it.
TEST_F(DemoCatalogue, TheConfigurationsCatalogueAddressIsTheSearch) {
  const Json urls = Command(service, "GET_APPCONFIG", Json::object()).at("AppUrls");
  EXPECT_EQ(urls.at("Catalogue"), service.Url("/catalogue"));
  EXPECT_EQ(urls.at("Home"), service.Url("/ui/Index.html"));
  const Json first = Fetch(urls.at("Catalogue").get<std::string>() + "?size=5").Parsed();
  EXPECT_EQ(first.at("Total"), catalogue.size());
  EXPECT_EQ(first.at("Songs").size(), 5u);
}

// Both logins are answered with HTTP status 200, which Command expects, so only `Code` tells
// success from refusal.
TEST_F(DemoCatalogue, TheDemoUserLogsIn) {
  const Json in = Command(service, "DO_LOGIN", {{"UserName", "demo"}, {"Password", "demo"}});
  EXPECT_EQ(in.at("Code"), 1);
  EXPECT_FALSE(in.at("UserInfo").at("NickName").get<std::string>().empty());
  EXPECT_GT(in.at("UserInfo").at("Vip").at("VipId"), 0);
  EXPECT_EQ(Command(service, "DO_LOGIN", {{"UserName", "demo"}, {"Password", "wrong"}}).at("Code"), 0);
}

// The hand-written initials: one capital letter per Chinese character of a Chinese
// title, the first letters of the words of other titles.
TEST_F(DemoCatalogue, InitialsFollowTheTitles) {
  for (const Json& song : catalogue) {
    const std::string title = song.at("SongName"), initials = song.at("Initials");
    SCOPED_TRACE(title);
    // regex_match must cover the whole string, so empty initials fail too.
    EXPECT_TRUE(std::regex_match(initials, std::regex("[A-Z]+")));
    EXPECT_TRUE(std::regex_match(song.at("SingerInitials").get<std::string>(), std::regex("[A-Z]+")));
    EXPECT_TRUE(std::regex_match(song.at("AddedOn").get<std::string>(), std::regex(R"(20\d\d-[01]\d-[0-3]\d)")));
    EXPECT_GT(song.at("Popularity"), 0);
    // Titles in other languages, such as Japanese, get only the pattern checks above.
    const std::string lang = song.at("Language");
    if (lang == "zh" || lang == "yue") {
      // Characters of the CJK block take three bytes in UTF-8, from E4 to E9.
      size_t han = 0;
      // Only first bytes are counted, since the bytes that continue a character lie between 80 and
      // BF. "月亮" is six bytes with two first bytes, so it needs two initials.
      for (unsigned char c : title) han += c >= 0xE4 && c <= 0xE9;
      EXPECT_EQ(initials.size(), han);
      // This holds only if the title has nothing but such characters: a space or a Latin letter
      // would add bytes that are not counted.
      EXPECT_EQ(han * 3, title.size());
    } else if (lang == "en") {
      // A letter counts at the start or after a space, so "Don't Stop" gives "DS" and the t after
      // the apostrophe is passed over.
      std::string letters;
      for (size_t i = 0; i < title.size(); ++i)
        if (std::isalpha(static_cast<unsigned char>(title[i])) && (i == 0 || title[i - 1] == ' '))
          letters += static_cast<char>(std::toupper(static_cast<unsigned char>(title[i])));
      EXPECT_EQ(initials, letters);
    }
  }
}

// The song's audio decoded to a 48 kHz stereo WAV: `track` is the audio stream's index.
test::WavAudio Decode(const fs::path& song, int track, const fs::path& wav) {
  // -y lets the same WAV name be reused for song after song, and -nostdin keeps ffmpeg from
  // reading the test's input.
  const std::string command =
      "ffmpeg -nostdin -v error -y -i '" + song.string() + "' -map 0:a:" + std::to_string(track) +
      " -ar 48000 -ac 2 -c:a pcm_s16le -map_metadata -1 -fflags +bitexact -f wav '" + wav.string() + "'";
  // An ASSERT would not compile here, because it returns without a value.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return test::ReadWav(wav);
}

// Voice channel 0 puts the vocal on track or channel 1, any other value on 2: the
// stereo songs sing on the right, the two-track songs on track 2, as their address
// answers say.
TEST_F(DemoCatalogue, EachSongsAddressAnswerNamesWhereItsVocalIs) {
  test::TempDir dir;
  const Json held = Stored("demo-songs.json");
  const double seconds = held.at("Seconds");
  // Gathers the channels of the stereo songs, so the end of the test can require that both 1 and 2
  // occur and nothing else.
  std::set<int> stereoChannels;
  for (const Json& song : held.at("Songs")) {
    const std::string number = song.at("SongNumber");
    const bool stereo = song.at("Audio") == "stereo";
    SCOPED_TRACE(number);
    const Json address = Command(service, "GET_SONGADDR", {{"SongNumber", number}});
    const int channel = address.at("VoiceChannel");
    EXPECT_NE(channel, 0);
    if (!stereo) {
      EXPECT_EQ(channel, 1);
      // Two-track songs other than this one skip the decoding, but their channel has been checked
      // by now.
      if (number != "100001") continue;  // one two-track song is listened to
    } else {
      stereoChannels.insert(channel);
    }
    const std::string url = address.at("FileUrl"), prefix = service.Url("/");
    // The address must begin with the service's own, because the rest of it is used as a path
    // under the demo root. The file is then read from disk, not downloaded.
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    const fs::path file = kRoot / url.substr(prefix.size());
    const int hz = song.at("VocalHz");
    const test::WavAudio accompaniment = Decode(file, 0, dir / "a.wav");
    // A stereo song has both parts in one track, so its single decoding serves for both. Otherwise
    // the vocal is the second audio track, index 1.
    const test::WavAudio vocal = stereo ? accompaniment : Decode(file, 1, dir / "b.wav");
    const auto& quiet = accompaniment.left;
    const auto& sung = stereo ? vocal.right : vocal.left;
    // The first and last seconds are left out, so the song's edges do not affect the measurement.
    const double heard = test::TonePower(sung, vocal.rate, hz, 1, seconds - 1);
    // The floor keeps a nearly silent recording from passing on the ratio below alone.
    EXPECT_GT(heard, 1e-5);
    // A hundredfold power is ten times the amplitude, or 20 dB.
    EXPECT_GT(heard, 100 * test::TonePower(quiet, accompaniment.rate, hz, 1, seconds - 1));
  }
  EXPECT_EQ(stereoChannels, (std::set<int>{1, 2}));
}

}  // namespace
}  // namespace korvela
