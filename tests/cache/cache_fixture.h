#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "support/ref_service.h"
#include "support/temp_dir.h"

namespace korvela::test {

// Random bytes, the same for the same seed.
inline std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(random() & 0xff);
  return bytes;
}

// AddressSanitizer keeps freed blocks resident for a while (its quarantine) and
// ThreadSanitizer keeps shadow memory for every block touched, so under either
// resident memory does not show how much is held at once.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kResidentMemoryShowsLiveBlocks = false;
#else
inline constexpr bool kResidentMemoryShowsLiveBlocks = true;
#endif

// The process's resident memory in bytes (VmRSS); -1 when unreadable.
inline int64_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  return -1;
}

// `length` bytes of `file` from `from` on (fewer at its end).
inline std::string ReadRange(const std::filesystem::path& file, int64_t from, size_t length) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(from);
  std::string bytes(length, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(length));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// A reference service over a fresh folder of remote files, and a cache folder.
class CacheFixture {
 public:
  CacheFixture() : service(remote.path()) {}

  // Puts a remote file of `size` random bytes (its folders made as needed); returns its content.
  std::string AddRemoteFile(const std::string& name, size_t size, uint32_t seed = 1) {
    std::string content = RandomBytes(size, seed);
    std::filesystem::create_directories((remote / name).parent_path());
    WriteFile(remote / name, content);
    return content;
  }

  // Puts a sparse remote file of `size` bytes: zeros up to `from`, random bytes
  // after it. Returns those bytes.
  std::string AddSparseRemoteFile(const std::string& name, int64_t size, int64_t from, uint32_t seed = 1) {
    std::string tail = RandomBytes(static_cast<size_t>(size - from), seed);
    WriteFile(remote / name, "");
    std::filesystem::resize_file(remote / name, static_cast<uintmax_t>(size));
    std::fstream out(remote / name, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(from);
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    return tail;
  }

  TempDir remote;
  TempDir cache;
  RefService service;
};

}  // namespace korvela::test
