#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvela {

// The drives a song cache may go on, and how to ask about them. Each drive is a
// folder ending in "/". The program's own are the system's; tests give their own.
struct TDriveAccess {
  std::function<std::vector<std::string>()> List;
  std::function<uint64_t(const std::string& drive)> FreeSpace;
  std::function<bool(const std::string& drive)> IsWritable;

  static TDriveAccess System();
};

struct TCacheFolders {
  std::string CacheDir;                // where new cache files go
  std::vector<std::string> CacheDirs;  // every existing cache folder, in drive order
};

inline constexpr const char* kCacheFolderName = "korvelaCache";
inline constexpr uint64_t kCacheFolderMinFree = 300ull * 1024 * 1024;

// Chooses the folder for new cache files (an existing "korvelaCache" with room,
// else a new one on the writable drive with the most free space, else one in
// `fallbackRoot`), creates it, and lists every cache folder that exists.
TCacheFolders ChooseCacheFolders(const TDriveAccess& drives, const std::string& fallbackRoot);

}  // namespace korvela
