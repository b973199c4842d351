#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvela::test {

// Another person using the same computer and display: a user id with no rights
// of root and a home of its own (made by the test, theirs alone), in which their
// XDG folders lie. Only root can start a program as another user.
struct OtherUser {
  uid_t uid = 0;
  std::filesystem::path home;
};
// Makes `home` (and the folders leading to it, readable by all) for `uid`.
OtherUser MakeOtherUser(uid_t uid, const std::filesystem::path& home);

// A running copy of the korvela program (`folder`/korvela), on this process's
// display and with its folders, writing its debug log to `log`; ended with the
// object (and with the test process). With a `console` file, the program's standard
// output and error (its web processes' too) are appended to it and its pages'
// console lines are written there (KORVELA_PAGE_CONSOLE=1).
class Program {
 public:
  // With `as`, the program runs as that user, with their folders and no sound
  // output; the log file is made theirs.
  Program(const std::filesystem::path& folder, const std::filesystem::path& log,
          const std::filesystem::path& console = {}, const OtherUser* as = nullptr);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  // The exit code once the program has ended within the time.
  std::optional<int> WaitExit(uint32_t timeoutMs);

 private:
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
};

// A program folder of its own: the program, its media host, its extension and its
// pages (without the media host the player would look for it at every command).
std::filesystem::path CopyProgram(const std::filesystem::path& to);

// Whether the log file holds `text` within the time (the main loop runs meanwhile).
bool LogHas(const std::filesystem::path& log, const std::string& text, uint32_t timeoutMs);

// A media host process started by `parent`, with the window id it was given.
struct HostProcess {
  pid_t pid = -1;
  std::string windowId;
};
std::vector<HostProcess> MediaHostsOf(pid_t parent);

}  // namespace korvela::test
