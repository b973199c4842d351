/*
 * Joins the demo root's two JSON files into one list of songs and prepares program folders that
 * play them from a reference service. A test copies the built folder, then writes the service's
 * addresses and the orders into the copy, which comes without either. Afterwards it can read the
 * stored orders back or ask the service directly. Missing JSON members throw, while a failed
 * request shows as status 0.
 */
#include "demo_root.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "queue/play_database.h"
#include "support/temp_dir.h"
#include "support/web_harness.h"

namespace korvela::test {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The reference points into `songs`, so it holds only while that vector is left unchanged.
const DemoSong& Demo::Song(const std::string& number) const {
  for (const DemoSong& s : songs)
    if (s.number == number) return s;
  throw std::out_of_range("no demo song " + number);
}

Demo ReadDemo(const fs::path& root) {
  const Json catalogue = Json::parse(ReadFile(root / "catalogue.json"));
  const Json held = Json::parse(ReadFile(root / "demo-songs.json"));
  Demo demo;
  demo.seconds = held.at("Seconds").get<double>();
  for (const Json& entry : catalogue.at("Songs")) {
    DemoSong song{entry.at("SongNumber"), entry.at("SongName"), entry.at("Singer"), entry.value("Initials", "")};
    // The files are joined by song number. A song with no entry here keeps background 0 and pitch
    // 0.
    for (const Json& h : held.at("Songs")) {
      if (h.at("SongNumber") != song.number) continue;
      std::string colour = h.at("Background").get<std::string>();
      // "0x0A0B0C" becomes "0A0B0C", which is read as base 16.
      if (colour.rfind("0x", 0) == 0) colour.erase(0, 2);
      song.background = std::stoul(colour, nullptr, 16);
      song.vocalHz = h.at("VocalHz").get<int>();
    }
    demo.songs.push_back(song);
  }
  return demo;
}

void CopyProgramFolder(const fs::path& to) {
  for (const auto& entry : fs::directory_iterator(DistFolder())) {
    const std::string name = entry.path().filename().string();
    // A database or settings left by a run would bring their own orders and addresses into the
    // test.
    if (name == "ikx.dat" || name == "linkbook.conf" || name == "update.ini" || name == "update.xml") continue;
    fs::copy(entry.path(), to / name, fs::copy_options::recursive);
  }
}

void LinkToService(const fs::path& folder, const std::string& base) {
  WriteFile(folder / "linkbook.conf",
            "ProtocolUrls = " + base + "/telnet\nCookieDomain = " + base + "/\nDetectUrl = " + base + "/detect\n");
}

void StoreOrders(const fs::path& folder, const std::vector<DemoSong>& songs) {
  const TKxData data((folder / "ikx.dat").string());
  int ordNo = 0;
  for (const DemoSong& s : songs) {
    TKxPlayOrder order;
    order.Song().SongNumber = s.number;
    order.Song().SongName = s.name;
    order.Song().SingerName = s.singer;
    order.Source = "test";
    // Numbers start at 1 and follow the order of the list.
    order.OrdNo = ++ordNo;
    // A failure leaves only this function, so the caller goes on with the orders stored so far.
    ASSERT_TRUE(TPlayOrderData::AddNew(data, order)) << s.number;
  }
}

std::vector<std::string> StoredOrder(const fs::path& database) {
  std::vector<std::unique_ptr<TKxPlayOrder>> orders;
  TPlayOrderData::LoadAll(TKxData(database.string()), orders);
  std::vector<std::string> numbers;
  for (const auto& o : orders) numbers.push_back(o->Song().SongNumber);
  return numbers;
}

Reply Fetch(const std::string& url, const std::string& form, bool head) {
  Reply reply;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  // A HEAD request checks an address without downloading the song, so the body stays empty.
  if (head) curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (!form.empty()) curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, form.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* body) {
        static_cast<std::string*>(body)->append(data, size * count);
        return size * count;
      });
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_easy_cleanup(curl);
  return reply;
}

}  // namespace korvela::test
