#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korvela {

class THttpCancel;

struct TCatalogueSong {
  std::string number, name, singer, language;
  int seconds = 0;
};

struct TCataloguePage {
  int total = 0;
  int page = 1;
  std::vector<TCatalogueSong> songs;
};

// A catalogue answer ({"Total", "Page", "Songs": [{"SongNumber", "SongName",
// "Singer", "Language", "Seconds"}]}); songs without a proper number are left out.
// Throws std::runtime_error when the text is no such answer.
TCataloguePage ReadCataloguePage(std::string_view body);

// Catalogue requests made for the guests, one at a time on a worker thread of its
// own, answered on the main thread. The songs the answers named are remembered, so
// that what a guest adds is always a song the catalogue gave, under its own name.
class TCatalogueFetcher {
 public:
  using TDone = std::function<void(std::optional<TCataloguePage> page, const std::string& error)>;
  static constexpr size_t kRememberedSongs = 5000;
  // Requests waiting behind the one under way; more are refused, so that phones
  // searching faster than the catalogue answers cannot make the program hold them all.
  static constexpr size_t kMostWaiting = 8;

  TCatalogueFetcher();
  // Ends the request under way and waits for the worker; answers not yet given are dropped.
  ~TCatalogueFetcher();
  TCatalogueFetcher(const TCatalogueFetcher&) = delete;
  TCatalogueFetcher& operator=(const TCatalogueFetcher&) = delete;

  // Main thread: `done` runs there later, never inside this call. False (and `done`
  // never runs) when kMostWaiting requests wait already.
  bool Fetch(const std::string& url, TDone done);
  const TCatalogueSong* Known(const std::string& number) const;

 private:
  struct Job {
    std::string url;
    TDone done;
  };
  void Work();
  void Remember(const TCataloguePage& page);

  std::shared_ptr<THttpCancel> cancel_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool ending_ = false;
  std::map<std::string, TCatalogueSong> known_;  // main thread only
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::thread worker_;
};

}  // namespace korvela
