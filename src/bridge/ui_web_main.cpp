#include "bridge/ui_web_main.h"

#include <exception>

#include "platform/debug_log.h"
#include "platform/main_thread.h"

namespace korvela {
namespace {

// Read and written on the main thread only: workers hand their lines over instead.
TUIWebMain::TScriptRunner& Runner() {
  static TUIWebMain::TScriptRunner runner;
  return runner;
}

}  // namespace

void TUIWebMain::SetScriptRunner(TScriptRunner runner) { Runner() = std::move(runner); }

const TUIWebMain::TScriptRunner& TUIWebMain::ScriptRunner() { return Runner(); }

void TUIWebMain::ExecuteScript(const std::string& script) {
  if (!IsMainThread()) {
    PostToMainThread([script] { ExecuteScript(script); });
    return;
  }
  // The events that lead here may be raised inside GLib callbacks: nothing may unwind.
  try {
    if (const TScriptRunner& runner = Runner()) runner(script);
  } catch (const std::exception& e) {
    DebugLog(std::string("Error.ExecuteScript: ") + e.what());
  } catch (...) {
    DebugLog("Error.ExecuteScript: unknown exception");
  }
}

void TUIWebMain::Call(std::string_view format, const std::vector<TScriptArg>& args) {
  ExecuteScript(FormatScript(format, args));
}

}  // namespace korvela
