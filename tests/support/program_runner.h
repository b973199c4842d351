#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace korvela::test {

// A running copy of the korvela program, its debug log going to `log`; ended with
// the test (and with the test process).
class Program {
 public:
  Program(const std::filesystem::path& folder, const std::filesystem::path& log);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  // The exit code once the program has ended within the time (the main loop runs meanwhile).
  std::optional<int> WaitExit(uint32_t timeoutMs);

 private:
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
};

// A program folder of its own: the program, its media host, its extension and its
// pages (without the media host the player would look for it at every command).
std::filesystem::path CopyProgram(const std::filesystem::path& to);

// Whether `log` comes to hold `text` within the time (the main loop runs meanwhile).
bool LogHas(const std::filesystem::path& log, const std::string& text, uint32_t timeoutMs);

}  // namespace korvela::test
