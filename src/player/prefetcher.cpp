#include "player/prefetcher.h"

#include <algorithm>
#include <filesystem>

#include "cache/cache_index.h"
#include "cache/down_data.h"
#include "cache/url_names.h"
#include "platform/debug_log.h"

namespace korvela {
namespace {

// The order fetching `songNumber` in `list`, as an index; -1 when none.
int IndexOf(TKxDownTaskList& list, const std::string& songNumber) {
  for (size_t i = 0; i < list.Count(); ++i)
    if (list[i].TaskNumber() == songNumber) return static_cast<int>(i);
  return -1;
}

// Records the full size of what `order` fetches in its cache folder's index, so the
// song's own download and the media host know a partial file for one.
void RecordSize(const TKxDownTask& order) {
  if (order.FileSize() > 0) WriteCacheIndexSize(order.TargetDir(), order.TargetFile(), order.FileSize());
}

}  // namespace

TPrefetcher::TPrefetcher(TParts parts) : parts_(std::move(parts)) {}

TPrefetcher::TWanted* TPrefetcher::Find(const std::string& songNumber) {
  for (TWanted& w : wanted_)
    if (w.song.songNumber == songNumber) return &w;
  return nullptr;
}

void TPrefetcher::Want(const std::vector<TSong>& songs, const std::string& cacheDir) {
  std::vector<TWanted> now;
  for (const TSong& song : songs) {
    if (song.songNumber.empty()) continue;
    if (TWanted* known = Find(song.songNumber)) {
      now.push_back(*known);
      continue;
    }
    now.push_back({song, cacheDir, false});
  }
  const std::vector<TWanted> before = std::move(wanted_);
  wanted_ = std::move(now);
  for (const TWanted& w : wanted_) {
    const bool asked = std::any_of(before.begin(), before.end(),
                                   [&](const TWanted& b) { return b.song.songNumber == w.song.songNumber; });
    if (!asked && parts_.askAddress) parts_.askAddress(w.song.songNumber);
  }
}

bool TPrefetcher::AddressCame(const std::string& songNumber, const std::string& fileUrl) {
  TWanted* wanted = Find(songNumber);
  if (wanted == nullptr) return false;
  TDownDataDM* downloads = parts_.downloads ? parts_.downloads() : nullptr;
  if (wanted->ordered || fileUrl.empty() || downloads == nullptr) return true;
  wanted->ordered = true;
  const std::string cacheName = CacheFileNameFromUrl(fileUrl);
  const std::filesystem::path file = std::filesystem::path(wanted->cacheDir) / cacheName;
  std::error_code ec;
  const auto length = std::filesystem::file_size(file, ec);
  const int64_t recorded = ReadCacheIndexSize(wanted->cacheDir, cacheName);
  // Already whole in the cache: nothing to fetch.
  if (!ec && recorded > 0 && static_cast<int64_t>(length) >= recorded) return true;
  if (IndexOf(downloads->Orders(), songNumber) >= 0) return true;
  downloads->AddOrder(songNumber, wanted->song.songName, fileUrl, wanted->cacheDir, cacheName);
  return true;
}

void TPrefetcher::Release(const std::string& songNumber) {
  wanted_.erase(
      std::remove_if(wanted_.begin(), wanted_.end(), [&](const TWanted& w) { return w.song.songNumber == songNumber; }),
      wanted_.end());
  TDownDataDM* downloads = parts_.downloads ? parts_.downloads() : nullptr;
  if (downloads == nullptr) return;
  if (const int done = IndexOf(downloads->Histories(), songNumber); done >= 0) {
    RecordSize(downloads->Histories()[static_cast<size_t>(done)]);
  }
  const int index = IndexOf(downloads->Orders(), songNumber);
  if (index < 0) return;
  TKxDownTask& order = downloads->Orders()[static_cast<size_t>(index)];
  // Its worker writes the file the song's own download takes over: it must end first.
  order.Stop();
  RecordSize(order);
  // Stopping may have let the list change: find the order again before it goes.
  const int still = IndexOf(downloads->Orders(), songNumber);
  if (still >= 0) downloads->Orders().Extract(static_cast<size_t>(still));
  DebugLog("Prefetch: " + songNumber + " plays now; its download goes on from what was fetched");
}

}  // namespace korvela
