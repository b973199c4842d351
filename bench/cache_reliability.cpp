// Reliability run of the cache download: many downloads of files of random sizes
// through random refusals, cuts, stalls and 5xx answers, some stopped and started
// again midway. Every cache file must end byte-identical and no worker may be left.
//
//   bench_cache_reliability [downloads=200] [parallel=8] [seed=1]
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "cache/cache_fixture.h"
#include "cache/down_task.h"
#include "platform/main_thread.h"
#include "platform/tick_count.h"
#include "support/ref_service.h"

using namespace korvela;

namespace {

int ThreadCount() {
  int n = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(dir)) n += e->d_name[0] != '.';
    ::closedir(dir);
  }
  return n;
}

struct Download {
  std::string name, content;
  std::unique_ptr<TDownTask> task;
  int errors = 0;
  bool restarted = false;
  bool done = false;
};

}  // namespace

int main(int argc, char** argv) {
  const int total = argc > 1 ? std::atoi(argv[1]) : 200;
  const int parallel = argc > 2 ? std::atoi(argv[2]) : 8;
  const uint32_t seed = argc > 3 ? static_cast<uint32_t>(std::atoi(argv[3])) : 1;
  bench::TempRootCleaner cleaner;
  test::TempDir remote, cache;
  test::RefService service(remote.path());
  // A third of all answers fail; stalls last 0.5-2 s against a 1 s read time-out.
  if (!service.Fault("action=random p=0.33 ms=2000 seed=" + std::to_string(seed))) return 2;
  const int threadsBefore = ThreadCount();

  std::mt19937 random(seed);
  std::vector<Download> downloads(static_cast<size_t>(total));
  for (int i = 0; i < total; ++i) {
    Download& d = downloads[static_cast<size_t>(i)];
    d.name = "file" + std::to_string(i) + ".bin";
    const size_t size = std::uniform_int_distribution<size_t>(1, 7 * 1048576)(random);
    d.content = test::RandomBytes(size, seed * 1000 + static_cast<uint32_t>(i));
    test::WriteFile(remote / d.name, d.content);
  }

  const uint32_t begun = TickCount();
  size_t next = 0, finished = 0;
  int running = 0, totalErrors = 0, restarts = 0;
  auto startNext = [&] {
    Download& d = downloads[next++];
    d.task = std::make_unique<TDownTask>();
    d.task->SetFileUrl(service.Url("/" + d.name));
    d.task->SetTargetDir(cache.path().string());
    d.task->SetRatedSpeed(-1);
    d.task->RetryPauseMs = 50;
    d.task->ReadTimeoutMs = 1000;
    d.task->OnError = [&d, &totalErrors](const std::string&, int32_t, const std::string&) {
      ++d.errors;
      ++totalErrors;
    };
    d.task->OnFinished = [&d](TDownTask*, void*) { d.done = true; };
    d.task->Start();
    ++running;
  };
  while (finished < downloads.size()) {
    while (running < parallel && next < downloads.size()) startNext();
    PumpFor(20);
    for (size_t i = 0; i < next; ++i) {
      Download& d = downloads[i];
      if (!d.task) continue;
      // One in five is stopped once midway and started again: it must resume.
      if (!d.restarted && !d.done && i % 5 == 0 && d.task->WorkSize() > 0) {
        d.restarted = true;
        ++restarts;
        d.task->Stop();
        d.done = false;
        d.task->Start();
        continue;
      }
      if (!d.done) continue;
      d.task->Stop();
      d.task.reset();
      --running;
      ++finished;
    }
  }
  const double seconds = TicksSince(begun) / 1000.0;

  int identical = 0;
  for (const Download& d : downloads)
    identical += test::ReadFile(cache / (d.name.substr(0, d.name.find('.')) + ".kxd")) == d.content;
  PumpFor(200);
  const int threadsAfter = ThreadCount();
  std::printf("downloads %d, byte-identical %d, errors survived %d, stopped and resumed %d\n", total, identical,
              totalErrors, restarts);
  std::printf("threads before %d, after %d; %.1f s\n", threadsBefore, threadsAfter, seconds);
  const bool ok = identical == total && threadsAfter <= threadsBefore;
  std::printf("%s\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
