/*
 * Works out where the cache copy of a remote file lives and whether that copy is whole. The file
 * name and domain come from the address alone, the full size from the folder's index, and the
 * length on disk is compared with that size. Both size lookups answer 0 on failure, so the checks
 * here ask for values above 0.
 */
#include "cache/cache_place.h"

#include "cache/cache_index.h"
#include "cache/url_names.h"

namespace korvela {

int64_t FileLengthOf(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

std::string TCachePlace::CacheFileName() const { return CacheFileNameFromUrl(FileUrl); }

std::string TCachePlace::CacheFullName() const { return TargetDir + "/" + CacheFileName(); }

std::string TCachePlace::CacheDomain() const { return DomainFromUrl(FileUrl); }

int64_t TCachePlace::ReadStoredFileSize() const {
  const int64_t size = ReadCacheIndexSize(TargetDir, CacheFileName());
  return size > 0 ? size : 0;
}

void TCachePlace::StoreFileSize(int64_t size) const {
  if (size > 0) WriteCacheIndexSize(TargetDir, CacheFileName(), size);
}

bool TCachePlace::IsCacheComplete() const {
  const int64_t length = FileLengthOf(CacheFullName());
  // Without the test for a length above 0, a missing file with no recorded size would pass as 0 ==
  // 0.
  return length > 0 && length == ReadStoredFileSize();
}

bool TCachePlace::AdoptLegacyFile() const {
  const std::string legacy = LegacyCacheFileNameFromUrl(FileUrl), name = CacheFileName();
  const std::filesystem::path folder(TargetDir);
  std::error_code ec;
  if (legacy == name || std::filesystem::exists(folder / name, ec)) return false;
  if (!std::filesystem::is_regular_file(folder / legacy, ec)) return false;
  const int64_t size = ReadCacheIndexSize(folder, legacy), length = FileLengthOf(folder / legacy);
  if (size <= 0 || length <= 0 || length > size) return false;
  // Both names lie in the same folder, so the rename copies no data.
  std::filesystem::rename(folder / legacy, folder / name, ec);
  if (ec) return false;
  // A size that could not be moved is asked of the server again by the download.
  MoveCacheIndexSize(folder, legacy, name);
  return true;
}

}  // namespace korvela
