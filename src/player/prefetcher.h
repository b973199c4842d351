#pragma once

#include <functional>
#include <string>
#include <vector>

namespace korvela {

class TDownDataDM;

// Fetches the songs that come next into the cache while a song plays and its own
// download is done, as download orders (the Downloads view shows them, and the
// user can stop them), so the next song opens from the cache at once. Main thread
// only.
class TPrefetcher {
 public:
  // How many of the coming songs are fetched ahead.
  static constexpr int kAhead = 2;

  struct TSong {
    std::string songNumber, songName;
  };
  struct TParts {
    // Asks the service for a song's address; the answer comes to AddressCame.
    std::function<void(const std::string& songNumber)> askAddress;
    // The download orders (may be none).
    std::function<TDownDataDM*()> downloads;
  };

  explicit TPrefetcher(TParts parts);

  // The songs to have ready, nearest first, fetched into `cacheDir`: each is asked
  // for once; a song no longer wanted keeps what it fetched.
  void Want(const std::vector<TSong>& songs, const std::string& cacheDir);
  // An address the service gave; true when this asked for it.
  bool AddressCame(const std::string& songNumber, const std::string& fileUrl);
  // The song is about to play: its order stops where it is, and what it fetched
  // stays in the cache (its full size recorded) for the song's own download to go
  // on from. A finished order stays in the download history.
  void Release(const std::string& songNumber);

 private:
  struct TWanted {
    TSong song;
    std::string cacheDir;
    bool ordered = false;
  };
  TWanted* Find(const std::string& songNumber);

  TParts parts_;
  std::vector<TWanted> wanted_;
};

}  // namespace korvela
