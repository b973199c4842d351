#include "cache/range_worker.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "cache/down_pacing.h"
#include "cache/http_transfer.h"
#include "platform/debug_log.h"
#include "platform/main_thread.h"
#include "platform/tick_count.h"

namespace korvela {
namespace {

// Closes the file however the request ends.
struct FileHandle {
  int fd;
  explicit FileHandle(int f) : fd(f) {}
  ~FileHandle() {
    if (fd >= 0) ::close(fd);
  }
};

void AppendAll(int fd, const std::string& data) {
  for (size_t done = 0; done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw THttpError(std::string("cannot write the file: ") + std::strerror(errno));
    done += static_cast<size_t>(n);
  }
}

}  // namespace

TRangeWorker::~TRangeWorker() {
  if (thread_.joinable()) thread_.join();
}

void TRangeWorker::Start() {
  if (started_.exchange(true)) return;
  thread_ = std::thread([this] {
    // Nothing may leave the thread: an escaping exception would end the process.
    try {
      Execute();
    } catch (const TWorkerReleased&) {
    } catch (const std::exception& e) {
      DebugLog(std::string("Error.Download: ") + e.what());
    } catch (...) {
      DebugLog("Error.Download: unknown exception");
    }
    bool released = false;
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
      released = released_;
    }
    if (released) {
      // Nobody holds a released worker: the main thread joins and frees it. Not tagged
      // with this worker, so no wait for it can run its own deletion.
      PostToMainThread([this] { delete this; });
      return;
    }
    if (OnEnded) OnEnded();
  });
}

void TRangeWorker::StopOrRelease(std::unique_ptr<TRangeWorker> worker) {
  if (!worker) return;
  // Asked by the worker's own handler: the worker waits for this very call, so it
  // is let go rather than waited for.
  if (worker->InOwnHandover()) return Release(std::move(worker));
  worker->RequestStop();
  worker->WaitForEnd();
}

void TRangeWorker::Release(std::unique_ptr<TRangeWorker> worker) {
  if (!worker) return;
  bool ended = false;
  {
    std::lock_guard lock(worker->mutex_);
    worker->released_ = true;
    ended = worker->ended_ || !worker->started_;
  }
  worker->RequestStop();
  // A thread that has already ended frees nothing itself.
  if (!ended) worker.release();
}

void TRangeWorker::Handover(const std::function<void()>& fn) {
  std::exception_ptr failure;
  try {
    RunOnMainThread(
        [this, &fn] {
          if (released_) return;
          ++handoverDepth_;
          struct Leave {
            int& depth;
            ~Leave() { --depth; }
          } leave{handoverDepth_};
          fn();
        },
        this);
  } catch (...) {
    failure = std::current_exception();
  }
  if (released_) throw TWorkerReleased{};
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception&) {
    throw;
  } catch (...) {
    throw std::runtime_error("unknown exception");
  }
}

void TRangeWorker::RequestStop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
}

void TRangeWorker::WaitForEnd() {
  if (!started_) return;
  ServeHandoversUntil(
      this, [this] { return ended_.load(); }, kWaitForever);
  if (thread_.joinable()) thread_.join();
}

double TRangeWorker::SegmentProgress() const {
  return PercentOf(static_cast<double>(FWorkSize), static_cast<double>(kSegmentSize));
}

double TRangeWorker::DownSpeed() const {
  const double used = FUsedTime;
  return used > 0 ? static_cast<double>(FWorkSize) / used : -1;
}

void TRangeWorker::CalculateShouldSleep(double ratedSpeed) {
  FShouldSleep = SleepTime(FWorkSize, ratedSpeed, DownSpeed());
}

void TRangeWorker::BeginRequest(int64_t lastWorkSize) {
  FLastWorkSize = lastWorkSize;
  FStartTime = Now();
  startTick_ = TickCount();
  FWorkSize = 0;
  FUsedTime = 0;
}

void TRangeWorker::Account(int64_t workCount) {
  // The monotonic tick, not the time of day: a request running over midnight keeps its speed.
  FUsedTime = TicksSince(startTick_) / 1000.0;
  FWorkSize = workCount;
}

void TRangeWorker::PauseSliced() {
  // FShouldSleep is read again after every slice: a new rated speed takes effect at once.
  const uint32_t begun = TickCount();
  for (;;) {
    const int64_t left = FShouldSleep - static_cast<int64_t>(TicksSince(begun));
    if (left <= 0 || stop_) return;
    WaitOrStop(static_cast<uint32_t>(std::min<int64_t>(left, kPauseSliceMs)));
  }
}

bool TRangeWorker::WaitOrStop(uint32_t ms) {
  std::unique_lock lock(mutex_);
  return !cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
}

}  // namespace korvela

namespace korvela {

int64_t TRangeWorker::AppendNextRange(THttpTransfer& http, const std::string& url, const std::string& file) {
  // Shared with readers (the player reads the cache file while it grows).
  FileHandle out(::open(file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (out.fd < 0) throw THttpError("cannot open " + file + ": " + std::strerror(errno));
  const off_t position = ::lseek(out.fd, 0, SEEK_END);
  BeginRequest(position);
  // Appended only once whole: the file grows by complete answers.
  const std::string body = http.GetRange(url, position, position + kSegmentSize - 1);
  AppendAll(out.fd, body);
  return position + static_cast<int64_t>(body.size());
}

}  // namespace korvela
