#include "player/cache_folders.h"

#include <algorithm>
#include <filesystem>

#include "platform/folders.h"
#include "state/drives.h"

namespace korvela {
namespace {

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

TDriveAccess TDriveAccess::System() {
  return {[] { return GetFixedDrives(); }, GetDriveFreeSpace, IsDriveWritable};
}

TCacheFolders ChooseCacheFolders(const TDriveAccess& drives, const std::string& fallbackRoot) {
  const std::vector<std::string> list = drives.List ? drives.List() : std::vector<std::string>{};
  auto freeSpace = [&](const std::string& d) { return drives.FreeSpace ? drives.FreeSpace(d) : 0; };
  TCacheFolders out;
  // An existing cache folder with room; a later drive wins.
  for (const std::string& drive : list) {
    const std::string folder = drive + kCacheFolderName;
    if (IsFolder(folder) && freeSpace(drive) >= kCacheFolderMinFree) out.CacheDir = folder;
  }
  if (out.CacheDir.empty()) {
    // A new one on the drive with the most free space among those that take a
    // folder, up to the first that does not; a later drive wins a tie.
    std::string best;
    uint64_t bestFree = 0;
    for (const std::string& drive : list) {
      if (!drives.IsWritable || !drives.IsWritable(drive)) break;
      const uint64_t free = freeSpace(drive);
      if (best.empty() || free >= bestFree) {
        best = drive;
        bestFree = free;
      }
    }
    out.CacheDir = (best.empty() ? WithSlash(fallbackRoot) : best) + kCacheFolderName;
    MakeFolders(out.CacheDir);
  }
  for (const std::string& drive : list) {
    const std::string folder = drive + kCacheFolderName;
    if (IsFolder(folder)) out.CacheDirs.push_back(folder);
  }
  // A folder made outside every drive (none could take one) is still searched.
  if (IsFolder(out.CacheDir) &&
      std::find(out.CacheDirs.begin(), out.CacheDirs.end(), out.CacheDir) == out.CacheDirs.end())
    out.CacheDirs.push_back(out.CacheDir);
  return out;
}

}  // namespace korvela
