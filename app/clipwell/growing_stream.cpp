/*
 * Feeds mpv a file that is still growing as a blocking stream of known final length. OpenGrowing
 * takes the full size from the index once and hands mpv a TGrowingFile as the cookie, which the
 * other callbacks share until CloseGrowing frees it. RegisterGrowingStream must have run on a
 * handle before that handle can load an address from GrowingStreamUrl.
 */
#include "growing_stream.h"

#include <fcntl.h>
#include <mpv/stream_cb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "cache_size.h"
#include "platform/debug_log.h"

namespace korvela::clipwell {
namespace {

constexpr auto kGrowCheck = std::chrono::milliseconds(50);

struct TGrowingFile {
  int fd = -1;
  int64_t position = 0;
  int64_t fullSize = 0;
  // Atomic because mpv may cancel from another thread while a read is waiting.
  std::atomic<bool> cancelled{false};
};

int64_t ReadGrowing(void* cookie, char* buffer, uint64_t size) {
  auto* file = static_cast<TGrowingFile*>(cookie);
  for (;;) {
    const int64_t left = file->fullSize - file->position;
    if (left <= 0) return 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size, static_cast<uint64_t>(left)));
    // At the end of the bytes written so far this gives 0, which must not reach mpv, where 0 means
    // end of stream: with 1000 bytes recorded and 600 on disk, a read at 600 waits.
    const ssize_t n = ::pread(file->fd, buffer, want, file->position);
    if (n > 0) {
      file->position += n;
      return n;
    }
    if (n < 0 && errno != EINTR) return -1;
    if (file->cancelled) return -1;
    // A cache file that was deleted will never grow again.
    struct stat st {};
    if (::fstat(file->fd, &st) != 0 || st.st_nlink == 0) return -1;
    std::this_thread::sleep_for(kGrowCheck);
  }
}

int64_t SeekGrowing(void* cookie, int64_t offset) {
  auto* file = static_cast<TGrowingFile*>(cookie);
  // An offset past the bytes on disk is accepted, and the next read waits there.
  if (offset < 0 || offset > file->fullSize) return MPV_ERROR_GENERIC;
  file->position = offset;
  return offset;
}

int64_t SizeGrowing(void* cookie) { return static_cast<TGrowingFile*>(cookie)->fullSize; }

void CancelGrowing(void* cookie) { static_cast<TGrowingFile*>(cookie)->cancelled = true; }

void CloseGrowing(void* cookie) {
  auto* file = static_cast<TGrowingFile*>(cookie);
  ::close(file->fd);
  delete file;
}

int OpenGrowing(void*, char* uri, mpv_stream_cb_info* info) {
  const std::string prefix = std::string(kGrowingProtocol) + "://";
  const std::string address(uri);
  if (address.compare(0, prefix.size(), prefix) != 0) return MPV_ERROR_LOADING_FAILED;
  const std::string path = address.substr(prefix.size());
  const auto fullSize = RecordedFileSize(path);
  if (!fullSize) return MPV_ERROR_LOADING_FAILED;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return MPV_ERROR_LOADING_FAILED;
  // Allocated after the last check, so the failing returns above have no cookie to release.
  auto* file = new TGrowingFile;
  file->fd = fd;
  file->fullSize = *fullSize;
  info->cookie = file;
  info->read_fn = ReadGrowing;
  info->seek_fn = SeekGrowing;
  info->size_fn = SizeGrowing;
  info->close_fn = CloseGrowing;
  info->cancel_fn = CancelGrowing;
  return 0;
}

}  // namespace

bool RegisterGrowingStream(mpv_handle* handle) {
  return mpv_stream_cb_add_ro(handle, kGrowingProtocol, nullptr, OpenGrowing) >= 0;
}

std::string GrowingStreamUrl(const std::string& path) { return std::string(kGrowingProtocol) + "://" + path; }

}  // namespace korvela::clipwell
