#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korvela::test {

// A song of the demo root: its catalogue entry and what its file holds.
struct DemoSong {
  std::string number, name, singer, initials;
  uint32_t background = 0;  // 0xRRGGBB of the picture
  int vocalHz = 0;          // the sung pitch; the accompaniment's root is a quarter of it
};

struct Demo {
  double seconds = 0;  // every song's length
  std::vector<DemoSong> songs;
  const DemoSong& Song(const std::string& number) const;
};

// The demo root's songs ("catalogue.json" and "demo-songs.json"), in catalogue order.
Demo ReadDemo(const std::filesystem::path& root);

// A copy of the build's program folder, without what a run of the program left in it.
void CopyProgramFolder(const std::filesystem::path& to);

// Points the program folder at a reference service, as an installation finds the
// real one: through linkbook.conf beside the program.
void LinkToService(const std::filesystem::path& folder, const std::string& serviceBaseUrl);

// The songs as orders, first to last, in a play database in the program folder, as
// earlier versions kept it: the program moves it to the user's data folder at start.
void StoreOrders(const std::filesystem::path& folder, const std::vector<DemoSong>& songs);
// The song numbers of the orders in a play database, first to last: by default the
// user's (this process's data folder, which the programs it starts share).
std::vector<std::string> StoredOrder(const std::filesystem::path& database = "ikx.dat");

// One request: the status (0 when none came) and the body; a POST of the form
// when one is given, a HEAD when asked.
struct Reply {
  long status = 0;
  std::string body;
};
Reply Fetch(const std::string& url, const std::string& form = "", bool head = false);

}  // namespace korvela::test
