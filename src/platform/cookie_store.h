#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace korvela {

// The program's persistent cookie store: one file in the user data folder (mode
// 0600), cookies keyed by URL and name, shared by every thread and every run.
// Each change rewrites the file atomically (a new file renamed over the old).
class TCookieStore {
 public:
  explicit TCookieStore(std::filesystem::path file);

  // "<name>=<value>" of the cookie, or nullopt when none is stored.
  std::optional<std::string> Get(const std::string& url, const std::string& name) const;

  // Stores `data` ("<value>" optionally followed by ";" and attributes such as
  // "Expires=..."); the value is the text before the first ";". False when the file
  // cannot be written.
  bool Set(const std::string& url, const std::string& name, const std::string& data);

  const std::filesystem::path& File() const { return file_; }

 private:
  std::filesystem::path file_;
};

// The store of the current user: UserDataFolder()/"cookies".
TCookieStore& UserCookieStore();

}  // namespace korvela
