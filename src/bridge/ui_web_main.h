#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/ui_script.h"

namespace korvela {

// What every call into the main page shares: the line is built from a format and
// its arguments and run in the main page. The page-side objects (ApplicationUI,
// PlayOrdersUI, PlayHistoriesUI, PlayerUI) belong to the page; nothing comes back.
class TUIWebMain {
 public:
  // Runs one line in the top frame of the main window's page when that window
  // exists; never waits for it and swallows its errors.
  using TScriptRunner = std::function<void(const std::string& script)>;

  // Main thread. The shell sets it once the main window exists (an empty runner:
  // lines go nowhere).
  static void SetScriptRunner(TScriptRunner runner);
  static const TScriptRunner& ScriptRunner();

  // Any thread; returns at once. Events may be raised on worker threads: their
  // lines are handed to the main thread, where the page lives.
  static void ExecuteScript(const std::string& script);

 protected:
  static void Call(std::string_view format, const std::vector<TScriptArg>& args = {});
};

}  // namespace korvela
