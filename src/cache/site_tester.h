#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvela {

// One cache server of the speed test and what its test downloads measured.
class TSiteTester {
 public:
  TSiteTester(std::string name, std::string downUrl) : FName(std::move(name)), FDownUrl(std::move(downUrl)) {}

  const std::string& Name() const { return FName; }
  const std::string& DownUrl() const { return FDownUrl; }
  int32_t UsedTime() const { return FUsedTime; }  // ms of successful downloads
  int32_t WorkSize() const { return FWorkSize; }  // bytes of successful downloads
  // Millions of bytes per second; -1 before any successful download.
  double DownSpeed() const;

  // One timed download of the test file into `folder`, given at most `timeoutMs`
  // and abandoned as soon as `shouldStop` (when given) holds; a failure counts
  // nothing. The file is removed afterwards.
  void Download(const std::filesystem::path& folder, uint32_t timeoutMs,
                const std::function<bool()>& shouldStop = nullptr);
  void Reset();

 private:
  std::string FName;
  std::string FDownUrl;
  int32_t FUsedTime = 0;
  int32_t FWorkSize = 0;
};

// The servers in the configuration's order; owns them.
class TSiteTesterList {
 public:
  void Add(std::unique_ptr<TSiteTester> tester) { items_.push_back(std::move(tester)); }
  size_t Count() const { return items_.size(); }
  TSiteTester& operator[](size_t index) const { return *items_[index]; }
  // Ascending UsedTime: a server whose every download failed (0) comes first.
  void SortBySpeed();

 private:
  std::vector<std::unique_ptr<TSiteTester>> items_;
};

}  // namespace korvela
