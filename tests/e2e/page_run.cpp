/*
 * Prepares a program folder for the end-to-end tests, runs the program from it and watches and
 * drives that run from outside. The page's trace lines say where its controls are and what state
 * it is in; the frame worked out in Ready turns those rects into screen positions for clicks.
 * Ready therefore comes before clicking or switching views. Screen captures serve both as saved
 * pictures and as proof that something was painted.
 */
#include "page_run.h"

#include <algorithm>
#include <cstdlib>

#include "demo_root.h"
#include "platform/main_thread.h"

namespace korvela::test {

namespace fs = std::filesystem;
using Json = nlohmann::json;

Installation::Installation(const fs::path& demoRoot) : service(demoRoot) {
  ::setenv("XDG_DATA_HOME", (user / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (user / "cache").c_str(), 1);
  CopyProgramFolder(folder.path());
  LinkToService(folder.path(), service.Url(""));
  ::unsetenv("KORVELA_MEDIA_HEADLESS");
}

ScreenImage Shots::Take(const std::string& step) {
  // The trace line may come before the frame that shows the change reaches the
  // X server's screen (up to a second on a loaded machine). The pause only serves
  // the picture: no check depends on it.
  PumpFor(1200);
  ScreenImage screen = CaptureScreen();
  Save(screen, step);
  return screen;
}

void Shots::Save(const ScreenImage& screen, const std::string& step) {
  char number[16];
  std::snprintf(number, sizeof number, "%02d", ++count_);
  SavePng(screen, fs::path(KORVELA_TEST_SHOTS_DIR) / (test_ + "-" + number + "-" + step + ".png"));
}

// The paths are declared before program_ and trace_ in the class, so they are built by the time
// those two use them; keep that order.
PageRun::PageRun(const fs::path& folder, const fs::path& logs, const std::string& name, const OtherUser* as)
    : name_(name),
      log_(logs / (name + ".log")),
      console_(logs / (name + ".console")),
      program_(folder, log_, console_, as),
      trace_(console_) {}

PageRun::~PageRun() {
  // The error_code overloads keep a failed copy from throwing out of the destructor. Members are
  // destroyed after this body, so the copies are taken while program_ still exists.
  std::error_code ec;
  const fs::path keep = fs::path(KORVELA_TEST_SHOTS_DIR) / "runs";
  fs::create_directories(keep, ec);
  fs::copy_file(log_, keep / (name_ + ".log"), fs::copy_options::overwrite_existing, ec);
  fs::copy_file(console_, keep / (name_ + ".console"), fs::copy_options::overwrite_existing, ec);
}

std::optional<Json> PageRun::Ready(uint32_t timeoutMs) {
  std::optional<Json> ready = trace_.Wait("ready", timeoutMs);
  // Each of the four waits in this method gets the full timeoutMs, so a call can last about four
  // times that long.
  if (!ready || !trace_.Wait("view", timeoutMs)) return std::nullopt;
  frame_.dpr = ready->value("dpr", 1.0);
  // The main window covers the primary monitor; the splash, if still there, is smaller.
  const bool placed = PumpUntil(
      [&] {
        const auto windows = TopWindowsOf(program_.pid());
        if (windows.empty()) return false;
        const XPlace place = PlaceOfXWindow(windows.front());
        window_ = windows.front();
        frame_.x = place.x;
        frame_.y = place.y;
        return place.viewable && place.width >= 800;
      },
      timeoutMs);
  if (!placed) return std::nullopt;
  // The page on the screen, not only in its document: input that comes before the
  // first frame may be lost. Its first control shows more than one colour then
  // (before, the window shows its plain background).
  const Json view = trace_.Last("view");
  if (!view.contains("rects") || view["rects"].empty()) return std::nullopt;
  const Json first = view["rects"].begin().value();
  if (!IsRect(first)) return std::nullopt;
  const auto [x, y] = frame_.At(first, 0, 0);
  // Rect sizes are in CSS pixels: at dpr 2, a control of 120 x 40 covers 240 x 80 screen pixels.
  const int width = static_cast<int>(first[2].get<double>() * frame_.dpr);
  const int height = static_cast<int>(first[3].get<double>() * frame_.dpr);
  const bool painted = PumpUntil(
      [&] {
        const ScreenImage screen = CaptureScreen();
        if (x < 0 || y < 0 || x >= screen.width || y >= screen.height) return false;
        // The control's own corner pixel is the reference, so no colour need be known beforehand.
        // Of 19200 pixels, more than 384 must differ from it.
        return ShareOfColour(screen, x, y, width, height, screen.At(x, y), 8) < 0.98;
      },
      timeoutMs);
  if (!painted) return std::nullopt;
  return ready;
}

Json PageRun::Act(const std::string& name) {
  const Json view = trace_.Last("view");
  // Indexing a const Json with a missing key is undefined, hence the checks first.
  if (!view.is_object() || !view.contains("rects") || !view["rects"].contains(name)) return nullptr;
  return view["rects"][name];
}

bool PageRun::Click(const std::string& name) { return ClickRect(frame_, Act(name)); }

bool PageRun::ShowView(const std::string& name, uint32_t timeoutMs) {
  // Marked before the click, so that a quick answer is not skipped.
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
  // Clips to the picture: x = -10 with width 50 compares columns 0 to 39, and the share is taken
  // of that clipped area.
  const int right = std::min(a.width, x + width), bottom = std::min(a.height, y + height);
  if (right <= left || bottom <= top) return 0;
  long changed = 0;
  for (int row = top; row < bottom; ++row) {
    for (int col = left; col < right; ++col) {
      const uint32_t p = a.At(col, row), q = b.At(col, row);
      for (int shift : {16, 8, 0}) {
        // The casts to int keep the unsigned subtraction from wrapping; a difference equal to the
        // tolerance does not count.
        if (std::abs(static_cast<int>((p >> shift) & 0xff) - static_cast<int>((q >> shift) & 0xff)) > tolerance) {
          ++changed;
          // One differing channel is enough, and a pixel counts once.
          break;
        }
      }
    }
  }
  return static_cast<double>(changed) / (static_cast<double>(right - left) * (bottom - top));
}

}  // namespace korvela::test
