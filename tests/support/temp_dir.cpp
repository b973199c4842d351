/*
 * Gives a test process one private root folder, numbered folders beneath it and an environment
 * that points there. TestRoot() makes the root on first use; a TempDir removes just its own
 * folder, never the root.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace korvela::test {
namespace fs = std::filesystem;

const fs::path& TestRoot() {
  static const fs::path root = [] {
    // mkdtemp overwrites the X's in place, so `pattern` then holds the real name.
    std::string pattern = (fs::temp_directory_path() / "korvela-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return fs::path(pattern);
  }();
  return root;
}

TempDir::TempDir() {
  // Shared by all objects and never reset, so names (tmp1, tmp2) do not repeat.
  static int counter = 0;
  path_ = TestRoot() / ("tmp" + std::to_string(++counter));
  fs::create_directories(path_);
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// Call before GLib looks up these folders, since it caches them.
void IsolateUserFolders() {
  const fs::path& root = TestRoot();
  for (const char* name : {"home", "data", "cache", "runtime"}) fs::create_directories(root / name);
  fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
  // Where it is without one, so tests that write ~/.config find GIO reading it.
  ::setenv("XDG_CONFIG_HOME", (root / "home" / ".config").c_str(), 1);
  ::unsetenv("KORVELA_DEBUG_LOG");
}

void WriteFile(const fs::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
}

void WriteArgumentRecorder(const fs::path& program, const std::string& argsName) {
  // Arguments `a` and `b c` give two lines; no arguments give one empty line.
  WriteFile(program, "#!/bin/sh\nd=\"$(dirname \"$0\")\"\nprintf '%s\\n' \"$@\" > \"$d/" + argsName +
                         ".part\" && mv \"$d/" + argsName + ".part\" \"$d/" + argsName + "\"\n");
  fs::permissions(program, fs::perms::owner_all);
}

// A missing file reads as an empty string.
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace korvela::test
