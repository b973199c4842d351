/*
 * Measures cache servers by timed test downloads. A download that succeeds adds its time and bytes
 * to running totals, which DownSpeed divides and SortBySpeed compares, until Reset clears them.
 */
#include "cache/site_tester.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "cache/http_transfer.h"
#include "cache/url_names.h"
#include "platform/tick_count.h"

namespace korvela {

// Bytes per millisecond divided by 1000 are millions of bytes per second: 5,000,000 bytes in 2000
// ms give 2.5.
double TSiteTester::DownSpeed() const { return FUsedTime == 0 ? -1 : FWorkSize / (FUsedTime * 1000.0); }

void TSiteTester::Reset() {
  FUsedTime = 0;
  FWorkSize = 0;
}

void TSiteTester::Download(const std::filesystem::path& folder, uint32_t timeoutMs,
                           const std::function<bool()>& shouldStop) {
  const std::string name = FileNameFromUrl(FDownUrl);
  // An address ending in "/" gives no name, and "." or ".." would name a directory.
  if (name.empty() || name == "." || name == "..") return;
  const auto target = folder / name;
  std::error_code ec;
  std::filesystem::remove(target, ec);
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const uint32_t begun = TickCount();
  try {
    THttpTransfer http;
    http.ConnectTimeoutMs = timeoutMs;
    http.ReadTimeoutMs = timeoutMs;
    http.TotalTimeoutMs = timeoutMs;
    http.ShouldStop = shouldStop;
    const int64_t written = http.GetToFile(FDownUrl, fd);
    // Reached only when GetToFile has not thrown, so time and bytes grow together.
    FUsedTime += static_cast<int32_t>(TicksSince(begun));
    FWorkSize += static_cast<int32_t>(written);
  } catch (const THttpError&) {
    // A failed download counts nothing.
  }
  ::close(fd);
  std::filesystem::remove(target, ec);
}

void TSiteTesterList::SortBySpeed() {
  std::sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) { return a->UsedTime() < b->UsedTime(); });
}

}  // namespace korvela
