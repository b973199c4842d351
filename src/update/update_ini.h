#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvela {

// "update.ini", section "Update": the update's progress ("State"), the saved
// description's file name ("InfoFile") and the description addresses ("Urls",
// joined by ";") that let a resumed run fetch the package again. The main program
// reads "State" and "InfoFile" at start. Every write replaces the file atomically
// and is on disk before it returns.
class TUpdateIni {
 public:
  explicit TUpdateIni(std::filesystem::path file) : file_(std::move(file)) {}

  const std::filesystem::path& File() const { return file_; }

  int32_t ReadState() const;  // 0 when missing or unreadable
  bool WriteState(int32_t state);
  std::string ReadInfoFile() const;  // empty when missing
  bool WriteInfoFile(const std::string& name);
  std::vector<std::string> ReadUrls() const;
  bool WriteUrls(const std::vector<std::string>& urls);

 private:
  std::optional<std::string> ReadString(const char* key) const;
  bool WriteString(const char* key, const std::string& value);

  std::filesystem::path file_;
};

}  // namespace korvela
