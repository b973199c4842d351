#pragma once

#include <filesystem>
#include <string>

namespace korvela::test {

// A fresh folder under the process's private test root, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The process's private root: HOME, XDG_DATA_HOME, XDG_CACHE_HOME and
// XDG_RUNTIME_DIR all point inside it.
const std::filesystem::path& TestRoot();

// Points HOME and the XDG folders into TestRoot(), so nothing a test process does
// touches the user's own settings, caches or sockets.
void IsolateUserFolders();

void WriteFile(const std::filesystem::path& file, const std::string& content);
std::string ReadFile(const std::filesystem::path& file);

// A stand-in program at `program` that writes its arguments, one a line, to the
// file `argsName` beside it, and nothing else. The file appears whole (written
// beside it, then renamed): a test that sees it may read it at once.
void WriteArgumentRecorder(const std::filesystem::path& program, const std::string& argsName);

}  // namespace korvela::test
