#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace korvela::test {

// The main page's trace lines as a running program writes them to its console file
// (see Program): each page console line "<url>:<line>:<column>: CONSOLE INFO
// KORVELA-UI {json}" gives one object with an "ev" member. An {"ev":"error"} line, a
// script error in a page's own scripts that nothing caught, or a trace line that is
// not a JSON object fails the running test (once per line).
class PageTrace {
 public:
  using Json = nlohmann::json;
  using Match = std::function<bool(const Json&)>;

  explicit PageTrace(std::filesystem::path console);

  // Later waits look only at lines written after this call: call it before the
  // action whose answer is awaited, so that an answer that comes at once is not missed.
  void Mark();
  // The first line after the mark with "ev" = `ev` for which `match` (when given)
  // holds; waits for it up to `timeoutMs`, running the main loop meanwhile (the test
  // process's own loop holds nothing that the waiting could disturb).
  std::optional<Json> Wait(const std::string& ev, uint32_t timeoutMs, const Match& match = {});
  // The last line with "ev" = `ev` read so far (null when none).
  Json Last(const std::string& ev);
  // The last `count` lines read, one a line, for failure messages.
  std::string Tail(size_t count = 12);

 private:
  void ReadNew();

  std::filesystem::path file_;
  uintmax_t offset_ = 0;
  std::string partial_;
  std::vector<Json> lines_;
  size_t mark_ = 0;
};

}  // namespace korvela::test
