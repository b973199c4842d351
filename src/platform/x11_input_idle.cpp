// Kept apart from every other source: the X11 headers define macros (None, Status,
// Bool, True) that clash with names elsewhere.
#include "platform/x11_input_idle.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace korvela {
namespace {

class TX11InputIdle final : public IInputIdle {
 public:
  explicit TX11InputIdle(const std::string& displayName)
      : display_(XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str())) {
    int eventBase = 0, errorBase = 0;
    if (display_ != nullptr && XScreenSaverQueryExtension(display_, &eventBase, &errorBase))
      info_ = XScreenSaverAllocInfo();
  }
  ~TX11InputIdle() override {
    if (info_ != nullptr) XFree(info_);
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  TX11InputIdle(const TX11InputIdle&) = delete;
  TX11InputIdle& operator=(const TX11InputIdle&) = delete;

  uint32_t IdleMs() override {
    if (info_ == nullptr || !XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), info_)) return 0;
    return static_cast<uint32_t>(info_->idle);
  }

 private:
  Display* display_;
  XScreenSaverInfo* info_ = nullptr;  // set only when the server has the extension
};

}  // namespace

std::shared_ptr<IInputIdle> NewX11InputIdle(const std::string& displayName) {
  return std::make_shared<TX11InputIdle>(displayName);
}

}  // namespace korvela
