#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace korvela {

// Where the cache of one remote file lives: the file's address and the cache
// folder. A worker keeps its own copy, taken when it starts, so a task given a new
// address or folder meanwhile changes nothing of a running download.
struct TCachePlace {
  std::string FileUrl;
  std::string TargetDir;

  std::string CacheFileName() const;
  std::string CacheFullName() const;
  std::string CacheDomain() const;
  // The size recorded in the folder's index; 0 when missing, unreadable or not above 0.
  int64_t ReadStoredFileSize() const;
  // Records `size` in the folder's index when it is above 0 (errors ignored).
  void StoreFileSize(int64_t size) const;
  // The cache file's length equals the recorded size, which is above 0.
  bool IsCacheComplete() const;
  // Takes over the file an earlier version cached for FileUrl in TargetDir under
  // LegacyCacheFileNameFromUrl: renames it to CacheFileName and moves its recorded
  // size along. Only while no file has the new name, and only when the index
  // records a size above 0 for the old file and the file is neither empty nor
  // longer than that. The old name is shared by every address ending in the same
  // file name, so the caller asks only for a file it knows to be this address's.
  // True when taken over.
  bool AdoptLegacyFile() const;
};

// The length of a file; 0 when it does not exist.
int64_t FileLengthOf(const std::filesystem::path& file);

}  // namespace korvela
