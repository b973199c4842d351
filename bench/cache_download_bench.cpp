// Download speed of the cache download on loopback.
//
//   bench_cache_download [compare|throttle|all]
//
// compare:  a 256 MiB file, unthrottled, against `curl -o` of the same file in the
//           same run; prints the speed ratio (goal: at least 0.9).
// throttle: RatedSpeed 4 MiB/s for 30 s once throttling applies (after the first
//           two segments); prints the achieved rate (goal: within 5 %).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "bench_support.h"
#include "cache/down_task.h"
#include "platform/main_thread.h"
#include "platform/tick_count.h"
#include "support/ref_service.h"

using namespace korvela;

namespace {

constexpr int64_t kFileSize = 256LL * 1048576;
constexpr double kRate = 4.0 * 1048576;

void MakeRemoteFile(const std::filesystem::path& file) {
  std::mt19937_64 random(7);
  std::string block(1 << 20, '\0');
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (int64_t done = 0; done < kFileSize; done += static_cast<int64_t>(block.size())) {
    for (size_t i = 0; i < block.size(); i += 8) {
      const uint64_t v = random();
      std::memcpy(block.data() + i, &v, 8);
    }
    if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
  }
  ::close(fd);
}

// Seconds until the task's cache file is whole (the retry pause after it is not counted).
double TimeTask(const std::string& url, const std::filesystem::path& folder) {
  TDownTask task;
  task.SetFileUrl(url);
  task.SetTargetDir(folder.string());
  task.SetRatedSpeed(-1);
  bool whole = false;
  uint32_t end = 0;
  task.OnSegmentCompleted = [&](int32_t, int32_t work, int32_t size) {
    if (size > 0 && work == size) {
      whole = true;
      end = TickCount();
    }
  };
  const uint32_t begun = TickCount();
  task.Start();
  PumpUntil([&] { return whole; }, kWaitForever);
  task.Stop();
  return TicksBetween(begun, end) / 1000.0;
}

// curl's own transfer timer (-w), so the comparison leaves out its process start.
double TimeCurl(const std::string& url, const std::filesystem::path& out) {
  const std::string command = "curl -s -o '" + out.string() + "' -w '%{time_total}' '" + url + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return 1e9;
  double seconds = 1e9;
  if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = 1e9;
  if (::pclose(pipe) != 0) std::fprintf(stderr, "curl failed\n");
  return seconds;
}

void Compare(test::RefService& service, const test::TempDir& work) {
  const std::string url = service.Url("/big.bin");
  double bestTask = 1e9, bestCurl = 1e9;
  // Alternate the two, three rounds each, and keep each one's best.
  for (int round = 0; round < 3; ++round) {
    test::TempDir cache;
    bestTask = std::min(bestTask, TimeTask(url, cache.path()));
    std::filesystem::remove(cache / "big.kxd");
    bestCurl = std::min(bestCurl, TimeCurl(url, work / "curl.out"));
    std::filesystem::remove(work / "curl.out");
  }
  const double mib = kFileSize / 1048576.0;
  std::printf(
      "unthrottled 256 MiB: TDownTask %.2f s (%.0f MiB/s), curl -o %.2f s (%.0f MiB/s), ratio %.2f (goal >= 0.9)\n",
      bestTask, mib / bestTask, bestCurl, mib / bestCurl, bestCurl / bestTask);
}

void Throttle(test::RefService& service) {
  test::TempDir cache;
  TDownTask task;
  task.SetFileUrl(service.Url("/big.bin"));
  task.SetTargetDir(cache.path().string());
  task.SetRatedSpeed(kRate);
  task.Start();
  // Throttling applies once more than two segments are in.
  PumpUntil([&] { return task.WorkSize() >= 3 * kSegmentSize; }, kWaitForever);
  const int32_t from = task.WorkSize();
  const uint32_t begun = TickCount();
  PumpFor(30000);
  const int32_t to = task.WorkSize();
  const double seconds = TicksSince(begun) / 1000.0;
  task.Stop();
  const double rate = (to - from) / seconds;
  std::printf("throttled to 4 MiB/s for %.1f s: %.3f MiB/s achieved, %+.1f %% (goal within 5 %%)\n", seconds,
              rate / 1048576.0, (rate / kRate - 1) * 100);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "all";
  bench::TempRootCleaner cleaner;
  test::TempDir remote, work;
  MakeRemoteFile(remote / "big.bin");
  test::RefService service(remote.path());
  if (mode == "compare" || mode == "all") Compare(service, work);
  if (mode == "throttle" || mode == "all") Throttle(service);
  return 0;
}
