#pragma once

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>

#include "shell/browser_context.h"
#include "shell/main_form.h"
#include "state/main_data.h"
#include "support/two_monitor_display.h"
#include "support/virtual_display.h"

namespace korvela::test {

// The test environment of the shell and bridge tests: an own Xvfb display and GTK.
// Each test file of a binary may register it; they all share the one display that
// GTK opens, so input sent through $DISPLAY reaches the test's windows.
class WebTestEnvironment : public testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

 private:
  std::shared_ptr<VirtualDisplay> display_;
};

// The program folder of the build (build/dist) and its extension folder.
std::filesystem::path DistFolder();
std::filesystem::path ExtensionFolder();

// The test environment of the monitor tests: an own Xorg with two dummy outputs
// (see TwoMonitorDisplay) as the process's display, and GTK.
class TwoMonitorTestEnvironment : public testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
  // The running server; only between SetUp and TearDown.
  static const TwoMonitorDisplay& Display();

 private:
  std::unique_ptr<TwoMonitorDisplay> display_;
};

// A browser context over a fixture program folder, with the application state
// the windows use (its monitors from GDK).
class WebHarness {
 public:
  explicit WebHarness(const std::filesystem::path& programFolder);
  ~WebHarness();

  TBrowserContext& browser() { return *browser_; }
  TMainDataDM& state() { return *state_; }

  // A main window showing ui/Index.*; returns once its page has loaded.
  std::unique_ptr<TMainForm> OpenMainForm();

 private:
  std::unique_ptr<TMainDataDM> state_;
  std::unique_ptr<TBrowserContext> browser_;
};

// Counts the finished loads of a view.
class LoadWatcher {
 public:
  explicit LoadWatcher(WebKitWebView* view);
  ~LoadWatcher();
  int finished() const { return finished_; }
  // Waits until `count` loads have finished.
  bool Wait(int count = 1, uint32_t timeoutMs = 60000);

 private:
  WebKitWebView* view_;
  gulong handler_ = 0;
  int finished_ = 0;
};

// Runs `body` as the body of an async function in the view's page and returns
// JSON.stringify of its result ("<error: ...>" when it failed or timed out).
std::string RunJs(WebKitWebView* view, const std::string& body, uint32_t timeoutMs = 60000);

// A key press and release as the keyboard delivers them to the focused view
// (`state`: the modifiers held).
void PressKey(GtkWidget* view, guint keyval, GdkModifierType state);

// Saves what the view shows as a PNG (the page as rendered, whatever the X server holds).
bool SaveViewSnapshot(WebKitWebView* view, const std::filesystem::path& file, uint32_t timeoutMs = 30000);

// This process's leak check for another program of the build that a test starts
// (that program's binary carries no suppressions): the suppressions as a file,
// made before the fork, and the options the child sets before it execs.
std::filesystem::path LeakSuppressionsFile();
void PassLeakCheckToChild(const std::filesystem::path& suppressions);

// Writes ui/<name>.kx (scrambled, inner extension "html") or a plain file.
void WriteKxPage(const std::filesystem::path& file, const std::string& html, const std::string& inner = "html");

}  // namespace korvela::test
