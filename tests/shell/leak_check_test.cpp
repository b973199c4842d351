// The GUI tests' leak check still sees leaks our own code makes through GLib:
// a test process of this binary that forgets one string must be reported.
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <optional>
#include <string>
#include <thread>

namespace korvela {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakCheckBuilt = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLeakCheckBuilt = true;
#else
constexpr bool kLeakCheckBuilt = false;
#endif
#else
constexpr bool kLeakCheckBuilt = false;
#endif

[[gnu::noinline]] void ForgetAGLibString() {
  gchar* text = g_strdup("a string nobody frees");
  static_cast<void>(text);
}

// Ends this process the ordinary way, which runs the leak check. The string is
// made on a thread of its own, so no stale copy of its address stays on a stack
// the check scans.
[[noreturn]] void EndProcess(bool leak) {
  if (leak) std::thread(ForgetAGLibString).join();
  std::exit(0);
}

// Sets a variable for the processes started while it lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(LeakCheck, AStringOurCodeForgetsIsReportedAndTheGuiLibrariesAreQuiet) {
  if (!kLeakCheckBuilt) GTEST_SKIP() << "built without AddressSanitizer: there is no leak check to prove";
  // The child is this binary run afresh (its own display and GTK), with the same
  // suppressions; it reports a leak on stderr and fails its exit.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* asan = ::getenv("ASAN_OPTIONS");
  ScopedEnv options("ASAN_OPTIONS",
                    std::string(asan != nullptr ? asan : "") + ":detect_leaks=1:abort_on_error=0:exitcode=23");
  using Report = testing::Matcher<const std::string&>;
  const struct {
    bool leak;
    int exitCode;
    Report report;
  } cases[] = {
      {true, 23,
       testing::AllOf(testing::HasSubstr("ERROR: LeakSanitizer: detected memory leaks"),
                      testing::HasSubstr("ForgetAGLibString"))},
      {false, 0, testing::Not(testing::HasSubstr("LeakSanitizer"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leak ? "leaks a string" : "leaks nothing");
    EXPECT_EXIT(EndProcess(c.leak), testing::ExitedWithCode(c.exitCode), c.report);
  }
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace korvela
