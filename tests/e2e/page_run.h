#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/x_screen.h"
#include "support/page_input.h"
#include "support/page_trace.h"
#include "support/program_process.h"
#include "support/ref_service.h"
#include "support/temp_dir.h"

namespace korvela::test {

// A program folder of its own, linked to a reference service on the demo's songs,
// and user folders of its own (the settings and the song cache live there), kept
// for the runs of one test. Media output goes to the screen.
struct Installation {
  TempDir folder, logs, user;
  RefService service;
  explicit Installation(const std::filesystem::path& demoRoot);
};

// Pictures of the screen for one test, "<test>-<nn>-<step>.png" in the shots folder,
// numbered in the order taken.
class Shots {
 public:
  explicit Shots(std::string test) : test_(std::move(test)) {}
  // The screen now, saved under the next number; also returned for comparisons.
  ScreenImage Take(const std::string& step);
  // A picture taken before, saved under the next number.
  void Save(const ScreenImage& screen, const std::string& step);

 private:
  std::string test_;
  int count_ = 0;
};

// One run of the program from a program folder, watched through its main page's
// trace lines (the console file beside the log) and driven through the X server as
// a user's hand drives it.
class PageRun {
 public:
  // `name` names the run's log and console files; copies of them stay beside the
  // shots when the run ends ("<name>.log", "<name>.console").
  // With `as`, the program runs as that other user.
  PageRun(const std::filesystem::path& folder, const std::filesystem::path& logs, const std::string& name,
          const OtherUser* as = nullptr);
  ~PageRun();
  PageRun(const PageRun&) = delete;
  PageRun& operator=(const PageRun&) = delete;

  Program& program() { return program_; }
  PageTrace& trace() { return trace_; }
  const PageFrame& frame() const { return frame_; }
  uint64_t window() const { return window_; }
  const std::filesystem::path& log() const { return log_; }

  // Waits for the page's "ready" line, the first "view" line and the program's
  // full-screen window; the ready line, or nothing.
  std::optional<nlohmann::json> Ready(uint32_t timeoutMs);
  // The rect of a control (`data-act` name) in the latest "view" line; null when
  // that line has none.
  nlohmann::json Act(const std::string& name);
  // A click on a control of the latest view; false when the view has no such control.
  bool Click(const std::string& name);
  // Switches the view with its tab and waits for the "view" line; false when either fails.
  bool ShowView(const std::string& name, uint32_t timeoutMs);
  // What went before a failure: the log's and the trace's last lines.
  std::string Story();

 private:
  std::string name_;
  std::filesystem::path log_, console_;
  Program program_;
  PageTrace trace_;
  PageFrame frame_;
  uint64_t window_ = 0;
};

// The share (0..1) of the pixels of a rectangle that differ between two pictures
// of the same size by more than `tolerance` in some channel.
double ShareChanged(const ScreenImage& a, const ScreenImage& b, int x, int y, int width, int height,
                    int tolerance = 24);

}  // namespace korvela::test
