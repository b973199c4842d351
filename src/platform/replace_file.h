#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace korvela {

// Replace `file` so that a reader (or a crash) sees either the old or the new
// content, and the new content is on disk when they return. The file keeps its
// permissions; a new one gets `mode`. False on any error; the old file then stays.
// Renaming over the old file also works while it is a running program.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view content, unsigned mode = 0644);

// A replacement for a file, written to a temporary file beside it and on disk but
// not yet in place; it is removed again unless committed. Lets a caller check what
// it is about to install, and install several files only when all are right.
class TPendingFile {
 public:
  // Filled by `fill` with the temporary file's descriptor; it keeps the old file's
  // permissions, a new one gets `mode`. nullopt on any error.
  static std::optional<TPendingFile> Write(const std::filesystem::path& file, unsigned mode,
                                           const std::function<bool(int fd)>& fill);
  // A copy of `source`; refused when `source` is a symbolic link.
  static std::optional<TPendingFile> CopyOf(const std::filesystem::path& file, const std::filesystem::path& source,
                                            unsigned mode);
  TPendingFile(TPendingFile&& other) noexcept;
  TPendingFile& operator=(TPendingFile&&) = delete;
  ~TPendingFile();

  const std::filesystem::path& Target() const { return file_; }
  const std::filesystem::path& Temporary() const { return temp_; }
  // Renames it over the file, with the rename on disk too; false on error (the
  // file then stays as it was).
  bool Commit();

 private:
  TPendingFile(std::filesystem::path file, std::filesystem::path temp)
      : file_(std::move(file)), temp_(std::move(temp)) {}

  std::filesystem::path file_, temp_;
  bool pending_ = true;
};

// Flushes a folder's entries (new or renamed files in it) to disk.
bool SyncFolder(const std::filesystem::path& folder);

}  // namespace korvela
