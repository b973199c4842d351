#include "page_run.h"

#include <algorithm>
#include <cstdlib>

#include "platform/main_thread.h"
#include "support/temp_dir.h"

namespace korvela::test {

namespace fs = std::filesystem;
using Json = nlohmann::json;

ScreenImage Shots::Take(const std::string& step) {
  // The trace line comes once the page has painted; the picture reaches the X
  // server's screen a frame or two later. The pause only serves the picture: no
  // check depends on it.
  PumpFor(300);
  ScreenImage screen = CaptureScreen();
  char number[16];
  std::snprintf(number, sizeof number, "%02d", ++count_);
  SavePng(screen, fs::path(KORVELA_TEST_SHOTS_DIR) / (test_ + "-" + number + "-" + step + ".png"));
  return screen;
}

PageRun::PageRun(const fs::path& folder, const fs::path& logs, const std::string& name)
    : log_(logs / (name + ".log")),
      console_(logs / (name + ".console")),
      program_(folder, log_, console_),
      trace_(console_) {}

std::optional<Json> PageRun::Ready(uint32_t timeoutMs) {
  std::optional<Json> ready = trace_.Wait("ready", timeoutMs);
  if (!ready) return std::nullopt;
  frame_.dpr = ready->value("dpr", 1.0);
  // The main window covers the primary monitor; the splash, if still there, is smaller.
  const bool placed = PumpUntil([&] {
    const auto windows = TopWindowsOf(program_.pid());
    if (windows.empty()) return false;
    const XPlace place = PlaceOfXWindow(windows.front());
    window_ = windows.front();
    frame_.x = place.x;
    frame_.y = place.y;
    return place.viewable && place.width >= 800;
  }, timeoutMs);
  if (!placed) return std::nullopt;
  return ready;
}

Json PageRun::Act(const std::string& name) {
  const Json view = trace_.Last("view");
  if (!view.is_object() || !view.contains("rects") || !view["rects"].contains(name)) return nullptr;
  return view["rects"][name];
}

bool PageRun::Click(const std::string& name) { return ClickRect(frame_, Act(name)); }

bool PageRun::ShowView(const std::string& name, uint32_t timeoutMs) {
  trace_.Mark();
  if (!Click("tab-" + name)) return false;
  return trace_.Wait("view", timeoutMs, [&](const Json& v) { return v["name"] == name; }).has_value();
}

std::string PageRun::Story() {
  std::string log = ReadFile(log_);
  if (log.size() > 4000) log = "..." + log.substr(log.size() - 4000);
  return "trace:\n" + trace_.Tail() + "log:\n" + log;
}

double ShareChanged(const ScreenImage& a, const ScreenImage& b, int x, int y, int width, int height, int tolerance) {
  if (a.width != b.width || a.height != b.height) return 1;
  const int left = std::max(0, x), top = std::max(0, y);
  const int right = std::min(a.width, x + width), bottom = std::min(a.height, y + height);
  if (right <= left || bottom <= top) return 0;
  long changed = 0;
  for (int row = top; row < bottom; ++row) {
    for (int col = left; col < right; ++col) {
      const uint32_t p = a.At(col, row), q = b.At(col, row);
      for (int shift : {16, 8, 0}) {
        if (std::abs(static_cast<int>((p >> shift) & 0xff) - static_cast<int>((q >> shift) & 0xff)) > tolerance) {
          ++changed;
          break;
        }
      }
    }
  }
  return static_cast<double>(changed) / (static_cast<double>(right - left) * (bottom - top));
}

}  // namespace korvela::test
