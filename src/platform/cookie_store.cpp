/*
 * Keeps cookies as tab-separated lines in one text file, which Get and Set read afresh on each
 * call, so no copy stays in memory. Set splits its data into value and attributes, reads the
 * lines, replaces or appends one entry and writes the whole list back. One mutex for the process
 * covers that full read, change and write, so two threads cannot undo each other's change.
 */
#include "platform/cookie_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/fd_write.h"
#include "platform/folders.h"

namespace korvela {
namespace {

// One line per cookie: url TAB name TAB value TAB attributes. Tabs and line breaks
// cannot occur in URLs, names or cookie values, and are refused when they do.
struct CookieLine {
  std::string url, name, value, attributes;
};

std::mutex& StoreMutex() {
  static std::mutex m;
  return m;
}

std::vector<CookieLine> ReadLines(const std::filesystem::path& file) {
  std::vector<CookieLine> lines;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> parts;
    std::stringstream ss(line);
    std::string part;
    while (std::getline(ss, part, '\t')) parts.push_back(part);
    // A line with fewer than three fields is skipped, and the next Set leaves it out of the file.
    if (parts.size() < 3) continue;
    // An entry without attributes ends in a tab, after which getline yields no further part; the
    // resize supplies the empty fourth field.
    parts.resize(4);
    lines.push_back({parts[0], parts[1], parts[2], parts[3]});
  }
  return lines;
}

bool WriteLines(const std::filesystem::path& file, const std::vector<CookieLine>& lines) {
  std::string text;
  for (const CookieLine& l : lines) text += l.url + '\t' + l.name + '\t' + l.value + '\t' + l.attributes + '\n';
  MakeFolders(file.parent_path());
  const std::filesystem::path temp = file.string() + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);
  // The data must be on disk before the rename; otherwise a crash could leave the real name on an
  // incomplete file.
  const bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool Storable(const std::string& s) { return s.find_first_of("\t\r\n") == std::string::npos; }

}  // namespace

TCookieStore::TCookieStore(std::filesystem::path file) : file_(std::move(file)) {}

std::optional<std::string> TCookieStore::Get(const std::string& url, const std::string& name) const {
  std::lock_guard lock(StoreMutex());
  for (const CookieLine& l : ReadLines(file_))
    if (l.url == url && l.name == name) return name + "=" + l.value;
  return std::nullopt;
}

bool TCookieStore::Set(const std::string& url, const std::string& name, const std::string& data) {
  const size_t semi = data.find(';');
  // "abc; Path=/" gives the value "abc" and the attributes " Path=/"; without a ";" the whole text
  // is the value.
  CookieLine entry{url, name, data.substr(0, semi), semi == std::string::npos ? "" : data.substr(semi + 1)};
  if (!Storable(entry.url) || !Storable(entry.name) || !Storable(entry.value) || !Storable(entry.attributes))
    return false;
  std::lock_guard lock(StoreMutex());
  std::vector<CookieLine> lines = ReadLines(file_);
  bool replaced = false;
  for (CookieLine& l : lines) {
    if (l.url == url && l.name == name) {
      l = entry;
      replaced = true;
    }
  }
  if (!replaced) lines.push_back(entry);
  return WriteLines(file_, lines);
}

TCookieStore& UserCookieStore() {
  static TCookieStore store(UserDataFolder() / "cookies");
  return store;
}

}  // namespace korvela
