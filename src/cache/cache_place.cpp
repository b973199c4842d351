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
  return length > 0 && length == ReadStoredFileSize();
}

}  // namespace korvela
