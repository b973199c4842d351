// The seven page objects in a real page: what the program receives for every
// method, what the waiting methods hand back, and the calls that are not made.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

#include "bridge/lum_pipe.h"
#include "bridge/page_api.h"
#include "platform/main_thread.h"
#include "shell/splash_form.h"
#include "support/temp_dir.h"
#include "support/web_harness.h"

namespace korvela {
namespace {

using test::RunJs;

// Opens a main form on a small test page, calls the page objects from script and compares what the
// program's handlers received with what the script got back. RecordAll installs a recording
// handler per method and CallEveryMethod builds its script from the same PageObjects() table, so
// calls, records and results can be matched by index. Calls that wait for no result may reach
// their handlers after the script has returned, which is why tests pump the main loop before they
// count. Googletest owns the environment registered here and sets it up before the first test.
[[maybe_unused]] auto* const kDisplay = testing::AddGlobalTestEnvironment(new test::WebTestEnvironment);

// The head script runs while the page is still being parsed, so seenAtStart tells whether the
// objects exist that early; the first test reads it back.
constexpr const char* kPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<script>window.seenAtStart = typeof Window === 'object' && typeof DownHistories.GetData === 'function';</script>
</head><body><input id="field"></body></html>)";

struct Received {
  std::string name;
  PageArgs args;
};

class PageObjectCalls : public testing::Test {
 protected:
  void SetUp() override {
    // The page has to be on disk before the form opens and loads it.
    test::WriteKxPage(folder.path() / "ui" / "Index.kx", kPage);
    harness = std::make_unique<test::WebHarness>(folder.path());
    main = harness->OpenMainForm();
  }

  // Records every page call; the waiting ones are answered with `answer`.
  void RecordAll(bool answer) {
    for (const PageObject& object : PageObjects())
      for (const PageMethod& method : object.methods) {
        const std::string name(method.messageName);
        // name is copied because it ends with the loop pass; method is held by reference, so the
        // PageObjects() table must outlive the handlers.
        main->PageCalls().Add(name, [this, name, &method, answer](const PageArgs& args, TPageReply& reply) {
          received.push_back({name, args});
          if (!answer) return;
          // Answers are derived from the name so that a reply given to the wrong call shows:
          // TExtensionJsApplication.GetState has 32 characters and is answered with 32. A method
          // of kind None gets no reply.
          if (method.result == ResultKind::String) TLumPipe::SetResultAsString(reply, "结果 🎤 " + name);
          else if (method.result == ResultKind::Integer)
            TLumPipe::SetResultAsInteger(reply, static_cast<int32_t>(name.size()));
          else if (method.result == ResultKind::Boolean) TLumPipe::SetResultAsInteger(reply, name.size() % 2);
        });
      }
  }

  std::string Js(const std::string& body) { return RunJs(main->View(), body); }

  // Members are destroyed in reverse order: the form goes before the harness, and the folder with
  // the pages goes last.
  test::TempDir folder;
  std::unique_ptr<test::WebHarness> harness;
  std::unique_ptr<TMainForm> main;
  std::vector<Received> received;
};

// Script that calls every method with valid arguments (7 for integers, true for
// booleans, "曲 🎤 x" for strings: a character beyond 16 bits among them) and
// returns what each call gave back.
std::string CallEveryMethod() {
  std::string js = "const r = [];\n";
  for (const PageObject& object : PageObjects())
    for (const PageMethod& method : object.methods) {
      std::string args;
      for (size_t i = 0; i < method.ParamCount(); ++i) {
        if (i > 0) args += ",";
        args += method.Param(i) == ParamType::Integer   ? "7"
                : method.Param(i) == ParamType::Boolean ? "true"
                                                        : "'曲 🎤 x'";
      }
      js += "r.push(" + std::string(object.globalName) + "." + std::string(method.name) + "(" + args + "));\n";
    }
  return js + "return r;";
}

TEST_F(PageObjectCalls, EveryMethodSendsItsMessageAndWaitingOnesReturnTheResult) {
  EXPECT_EQ(Js("return window.seenAtStart;"), "true");
  RecordAll(true);
  const nlohmann::json results = nlohmann::json::parse(Js(CallEveryMethod()));
  ASSERT_TRUE(PumpUntil([&] { return received.size() >= 82; }, 30000));

  size_t i = 0;
  for (const PageObject& object : PageObjects())
    for (const PageMethod& method : object.methods) {
      const std::string name(method.messageName);
      SCOPED_TRACE(name);
      ASSERT_LT(i, received.size());
      EXPECT_EQ(received[i].name, name);
      PageArgs expected;
      for (size_t p = 0; p < method.ParamCount(); ++p) {
        if (method.Param(p) == ParamType::Integer) expected.emplace_back(int32_t{7});
        else if (method.Param(p) == ParamType::Boolean) expected.emplace_back(true);
        else expected.emplace_back(std::string("曲 🎤 x"));
      }
      EXPECT_EQ(received[i].args, expected);
      const nlohmann::json& r = results.at(i);
      switch (method.result) {
        case ResultKind::String: EXPECT_EQ(r, "结果 🎤 " + name); break;
        case ResultKind::Integer: EXPECT_EQ(r, static_cast<int>(name.size())); break;
        case ResultKind::Boolean: EXPECT_EQ(r, name.size() % 2 == 1); break;
        case ResultKind::None: EXPECT_TRUE(r.is_null()); break;  // undefined
      }
      ++i;
    }
  EXPECT_EQ(received.size(), 85u);
}

// A wrong count or type gives undefined, even from a waiting method such as GetState, whose empty
// value would be 0. The valid calls at the end mark the limits of conversion: true and false pass
// as the integers 1 and 0, and 0 passes as a boolean where 2 does not.
TEST_F(PageObjectCalls, WrongArgumentsSendNothing) {
  RecordAll(true);
  const std::string result = Js(R"(
    const r = [
      Application.StartLogin('only one'),
      Window.SetSize(1.5, 2),
      Window.SetSize('400', 300),
      Window.SetSize(1, 2, 3),
      Player.SetSubVideo(2),
      Player.SetSubVideo('1'),
      Application.GetSettings(5),
      Application.GetState(null),
      Player.SetVolume(),
      Player.VolumeAdd(1),
      PlayOrders.GetData(20)
    ];
    Window.SetSize(true, false);
    Player.SetSubVideo(0);
    return r.every(v => v === undefined);)");
  EXPECT_EQ(result, "true");
  ASSERT_TRUE(PumpUntil([&] { return received.size() >= 2; }, 30000));
  // Leaves time for a stray extra message to arrive before the count is checked.
  PumpFor(300);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].name, "TExtensionJsWindow.SetSize");
  EXPECT_EQ(received[0].args, (PageArgs{int32_t{1}, int32_t{0}}));
  EXPECT_EQ(received[1].name, "TExtensionJsPlayer.SetSubVideo");
  EXPECT_EQ(received[1].args, (PageArgs{false}));
}

// The handlers run but leave the reply unset, so each call returns the empty value of its kind.
// The 20 second limit covers the three calls together.
TEST_F(PageObjectCalls, UnansweredWaitingCallsReturnEmptyValues) {
  RecordAll(false);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Js("return [Application.GetAppKey(), Player.VolumeAdd(), Application.GetUsed('x')];"), R"(["",0,false])");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, std::chrono::seconds(20));
  EXPECT_EQ(received.size(), 3u);
}

TEST_F(PageObjectCalls, SplashPageGetsNoAnswerFromApplication) {
  test::WriteKxPage(folder.path() / "ui" / "Splash.kx", kPage);
  bool mainAnswered = false;
  main->PageCalls().Add("TExtensionJsApplication.GetState", [&](const PageArgs&, TPageReply& reply) {
    mainAnswered = true;
    TLumPipe::SetResultAsInteger(reply, 5);
  });
  EXPECT_EQ(Js("return Application.GetState('DISPLAY_COUNT');"), "5");
  // The call from the main page proved that the handler works; clearing the flag lets the splash
  // call be judged alone.
  mainAnswered = false;

  harness->state().SetIsLoadEnd(false);  // keeps the splash open for the call
  TSplashForm* splash = TSplashForm::Show(harness->browser());
  test::LoadWatcher loaded(splash->View());
  ASSERT_TRUE(loaded.Wait());
  EXPECT_EQ(RunJs(splash->View(), "return Application.GetState('DISPLAY_COUNT');"), "0");
  EXPECT_FALSE(mainAnswered);
  gtk_widget_destroy(GTK_WIDGET(splash->Window()));
}

}  // namespace
}  // namespace korvela
