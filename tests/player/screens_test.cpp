// The screen object and the second-screen rules over a monitor set the test controls.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_screen_backend.h"
#include "player/lum_screen.h"
#include "player/second_screen.h"
#include "state/run_infos.h"

namespace korvela {
namespace {

using test::FakeScreenBackend;
using test::Primary;
using test::Secondary;

// Writes size first, then offset, so a failed comparison reads plainly: RectOfSize(1920, 0, 1280,
// 720) becomes "1280x720+1920+0", the form the window calls below are logged in.
std::string Describe(const TRect& r) {
  return std::to_string(r.Width()) + "x" + std::to_string(r.Height()) + "+" + std::to_string(r.Left) + "+" +
         std::to_string(r.Top);
}

// A screen object over a fake backend that the test keeps reaching.
struct ScreenRig {
  // The raw pointer is taken before the backend moves into the screen. The monitor list is filled
  // before the screen is built, because tests read it straight away with no notification in
  // between.
  explicit ScreenRig(std::vector<TMonitorData> monitors, int systemCount = 0) {
    auto owned = std::make_unique<FakeScreenBackend>();
    backend = owned.get();
    backend->monitors = std::move(monitors);
    backend->systemCount = systemCount;
    screen = std::make_unique<TLumScreen>(std::move(owned));
  }
  // Not owned here: the screen holds the backend, so this pointer must not be used once screen is
  // gone.
  FakeScreenBackend* backend;
  std::unique_ptr<TLumScreen> screen;
};

// The primary index is that of the first monitor marked primary, the slavery index that of the
// first one not marked. Each is -1 when there is no such monitor, so {unmarked, marked, unmarked}
// gives 1 and 0, while two marked ones give 0 and -1.
TEST(LumScreen, PrimaryAndSlaveryIndicesFollowTheMarks) {
  struct Case {
    const char* name;
    std::vector<TMonitorData> monitors;
    // Matters for the empty list, where the count comes from here instead of from the list.
    int systemCount;
    int count, primary, slavery;
  } cases[] = {
      {"primary first", {Primary(), Secondary()}, 0, 2, 0, 1},
      {"primary second", {Secondary(2, 0), {1, RectOfSize(1280, 0, 1920, 1080), {}, true, 96}}, 0, 2, 1, 0},
      {"none marked", {Secondary(2, 0), Secondary(3, 1280)}, 0, 2, -1, 0},
      {"two marked", {Primary(), {3, RectOfSize(1920, 0, 800, 600), {}, true, 96}}, 0, 2, 0, -1},
      {"primary only", {Primary()}, 0, 1, 0, -1},
      {"three", {Secondary(2, 0), Primary(), Secondary(3, 3000)}, 0, 3, 1, 0},
      // An empty list counts what the system counts, but offers no monitor.
      {"empty list", {}, 2, 2, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenRig rig(c.monitors, c.systemCount);
    EXPECT_EQ(rig.screen->MonitorCount(), c.count);
    EXPECT_EQ(rig.screen->PrimaryMonitorIndex(), c.primary);
    EXPECT_EQ(rig.screen->SlaveryMonitorIndex(), c.slavery);
    for (size_t i = 0; i < c.monitors.size(); ++i) {
      const TLumMonitor* m = rig.screen->GetMonitor(static_cast<int>(i));
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->MonitorNum(), static_cast<int>(i));
      EXPECT_EQ(m->Handle(), c.monitors[i].handle);
      EXPECT_EQ(m->BoundsRect(), c.monitors[i].bounds);
      EXPECT_EQ(m->Primary(), c.monitors[i].primary);
    }
    // Both ends of the range answer null instead of failing. In the "empty list" case the next
    // check asks for index 0, which is null although MonitorCount() says 2, so code that loops up
    // to the count must still test for null.
    EXPECT_EQ(rig.screen->GetMonitor(-1), nullptr);
    EXPECT_EQ(rig.screen->GetMonitor(static_cast<int>(c.monitors.size())), nullptr);
  }
}

TEST(LumScreen, MonitorPropertiesAndTheEnvironmentTextComeFromTheList) {
  ScreenRig rig({Primary(), Secondary()});
  const TLumMonitor* second = rig.screen->GetMonitor(1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Left(), 1920);
  EXPECT_EQ(second->Top(), 0);
  EXPECT_EQ(second->Width(), 1280);
  EXPECT_EQ(second->Height(), 720);
  EXPECT_EQ(second->PixelsPerInch(), 144);
  // The work area is kept apart from the bounds: 1040 high here against the full 1080.
  EXPECT_EQ(rig.screen->GetMonitor(0)->WorkareaRect(), RectOfSize(0, 0, 1920, 1040));

  // The log-in's environment text reads the same list.
  const auto env = nlohmann::json::parse(EnvInfosToJson(*rig.screen));
  // The count is a JSON string, not a number; comparing with a plain 2 would fail.
  EXPECT_EQ(env["MonitorCount"], "2");
  // Sizes stand in list order, width*height, parted by semicolons.
  EXPECT_EQ(env["Resolution"], "1920*1080;1280*720");
}

// Handlers read the monitor count from the sender, so the list has to be fresh before the event
// fires. The number recorded beside each name would be one step behind if the order were turned
// round.
TEST(LumScreen, EachNotificationListsAgainBeforeItsEvent) {
  ScreenRig rig({Primary()});
  std::vector<std::string> seen;
  // The inner lambda copies name, since the parameter is gone by the time an event fires; seen is
  // held by reference and outlives the calls made here.
  auto record = [&](const char* name) {
    return [&seen, name](TLumScreen& sender) {
      seen.push_back(name + std::string(" ") + std::to_string(sender.MonitorCount()));
    };
  };
  rig.screen->OnMonitorArrival = record("arrival");
  rig.screen->OnMonitorChanged = record("changed");
  rig.screen->OnMonitorRemove = record("remove");
  rig.screen->OnDisplayChanged = record("display");

  // Editing the fake's list does not reach the screen by itself; the Notify that follows makes it
  // list again.
  rig.backend->monitors.push_back(Secondary());
  rig.backend->Notify(TScreenChange::MonitorArrival);
  rig.backend->monitors[1].bounds = RectOfSize(1920, 0, 800, 600);
  rig.backend->Notify(TScreenChange::MonitorChanged);
  EXPECT_EQ(rig.screen->GetMonitor(1)->Width(), 800);
  rig.backend->monitors.pop_back();
  rig.backend->Notify(TScreenChange::MonitorRemove);
  rig.backend->Notify(TScreenChange::DisplayChanged);
  // The counts trace the edits: one monitor plus one gives 2, the resize keeps 2, the removal
  // leaves 1, and the last notification finds that same 1.
  EXPECT_EQ(seen, (std::vector<std::string>{"arrival 2", "changed 2", "remove 1", "display 1"}));

  // Unset events are simply skipped.
  rig.screen->OnDisplayChanged = nullptr;
  // With no handler set the list is still refreshed: the count rises from 1 to 2 while seen stays
  // at four entries.
  rig.backend->monitors.push_back(Secondary());
  rig.backend->Notify(TScreenChange::DisplayChanged);
  EXPECT_EQ(rig.screen->MonitorCount(), 2);
  EXPECT_EQ(seen.size(), 4u);
}

// The test sends no notification after the switch, so the new count shows that SetMultiMonitor
// itself lists again before it returns.
TEST(LumScreen, SetMultiMonitorPassesTheModeAndListsAgain) {
  ScreenRig rig({Primary()});
  rig.backend->monitorsAfterTopology = std::vector<TMonitorData>{Primary(), Secondary()};
  EXPECT_EQ(rig.screen->SetMultiMonitor(smExtend), smrOk);
  EXPECT_EQ(rig.screen->MonitorCount(), 2);
  // A failing switch hands its result back unchanged and still lists again, which is why the count
  // drops to 1 beside smrNoOutput.
  rig.backend->topologyResult = smrNoOutput;
  rig.backend->monitorsAfterTopology = std::vector<TMonitorData>{Primary()};
  EXPECT_EQ(rig.screen->SetMultiMonitor(smInternal), smrNoOutput);
  EXPECT_EQ(rig.screen->MonitorCount(), 1);
  EXPECT_EQ(rig.backend->topologyCalls, (std::vector<int>{smExtend, smInternal}));
}

// The callback gets the monitor's full bounds, not its work area: the primary one is placed at
// 1920x1080, not 1920x1040. An index of -1, as the index getters return for "none", can be passed
// straight in and places nothing.
TEST(LumScreen, PlacementUsesTheMonitorAsItIsNowAndSkipsOneThatHasGone) {
  struct Case {
    const char* name;
    int index;
    // What happens to the second monitor after listing, before placement.
    enum { kSame, kMoved, kGone } after;
    bool placed;
    TRect rect;
  } cases[] = {
      {"second monitor", 1, Case::kSame, true, RectOfSize(1920, 0, 1280, 720)},
      {"primary monitor", 0, Case::kSame, true, RectOfSize(0, 0, 1920, 1080)},
      {"no monitor", -1, Case::kSame, false, {}},
      {"past the list", 2, Case::kSame, false, {}},
      {"moved since listing", 1, Case::kMoved, true, RectOfSize(1920, 0, 1024, 768)},
      {"gone since listing", 1, Case::kGone, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenRig rig({Primary(), Secondary()});
    // No Notify follows this change or the removal below, so the screen's own list is out of date
    // on purpose. Placement must ask the backend again to see 1024x768 or to find the monitor
    // missing.
    if (c.after == Case::kMoved) rig.backend->monitors[1].bounds = RectOfSize(1920, 0, 1024, 768);
    if (c.after == Case::kGone) rig.backend->monitors.pop_back();
    std::vector<TRect> placements;
    EXPECT_EQ(rig.screen->PlaceOnMonitor(c.index, [&](const TRect& r) { placements.push_back(r); }), c.placed);
    // The callback runs once on success and not at all otherwise. This has to be an ASSERT, as
    // placements[0] is read next.
    ASSERT_EQ(placements.size(), c.placed ? 1u : 0u);
    if (c.placed) {
      EXPECT_EQ(Describe(placements[0]), Describe(c.rect));
    }
  }
}

TEST(LumScreen, CursorGoesToThePrimaryMonitorOnlyWhenThereIsOne) {
  ScreenRig rig({Secondary(2, 0), Primary(1600, 900)});
  // Puts the primary monitor to the right of the other one, so that its left edge is 1280. A
  // confinement that assumed the origin at 0,0 would pass unnoticed otherwise.
  rig.backend->monitors[1].bounds = RectOfSize(1280, 0, 1600, 900);
  rig.backend->Notify(TScreenChange::MonitorChanged);
  rig.screen->ConfineCursorToPrimary();
  ASSERT_EQ(rig.backend->confinements.size(), 1u);
  EXPECT_EQ(Describe(rig.backend->confinements[0]), "1600x900+1280+0");
  rig.screen->ReleaseCursor();
  EXPECT_EQ(rig.backend->releases, 1);

  // With no monitor marked primary the cursor stays free; the first monitor is not used in its
  // place.
  ScreenRig none({Secondary(2, 0), Secondary(3, 1280)});
  none.screen->ConfineCursorToPrimary();
  EXPECT_TRUE(none.backend->confinements.empty());
}

// The inner block ends the screen's life before the last check, which expects null. The fake is
// reached through its raw pointer inside the block alone, because the screen took ownership of it.
TEST(LumScreen, TheProgramWideInstanceIsTheLatestLivingOne) {
  auto backend = std::make_unique<FakeScreenBackend>();
  FakeScreenBackend* fake = backend.get();
  {
    TLumScreen screen(std::move(backend));
    EXPECT_EQ(LumScreen(), &screen);
    EXPECT_TRUE(fake->HasHandler());
  }
  EXPECT_EQ(LumScreen(), nullptr);
}

// The second-screen window as the rules drive it: what was done to it, in order.
struct WindowLog {
  std::vector<std::string> calls;
  // Counts runs of the factory, so a test can tell a window shown again from a second window made.
  int made = 0;
};

// Records its own making and destruction along with the calls, which lets tests check how long the
// window lives as well as what is done to it.
class FakeSubVideo : public ISubVideoWindow {
 public:
  explicit FakeSubVideo(WindowLog& log) : log_(log) { log_.calls.push_back("create"); }
  ~FakeSubVideo() override { log_.calls.push_back("destroy"); }
  void SetBounds(const TRect& r) override { log_.calls.push_back("place " + Describe(r)); }
  void Show() override { log_.calls.push_back("show"); }
  void Hide() override { log_.calls.push_back("hide"); }

 private:
  // Held by reference, so the log must outlive the window.
  WindowLog& log_;
};

// The base class builds the screen before the second screen refers to it, and destroys it
// afterwards. Both lambdas capture this, so a rig must stay where it was built.
struct SecondScreenRig : ScreenRig {
  explicit SecondScreenRig(std::vector<TMonitorData> monitors) : ScreenRig(std::move(monitors)) {
    second = std::make_unique<TSecondScreen>(*screen, [this]() -> std::unique_ptr<ISubVideoWindow> {
      ++log.made;
      return std::make_unique<FakeSubVideo>(log);
    });
    second->OnProjectionChanged = [this](int status) { projections.push_back(status); };
  }
  WindowLog log;
  std::vector<int> projections;
  // Declared last so that it is destroyed first: its window still writes "destroy" to log on the
  // way out.
  std::unique_ptr<TSecondScreen> second;
};

// With a second monitor listed, opening makes, places and shows the window and reports projection
// 1. With fewer than two it asks once for smExtend and then goes by what is listed afterwards; if
// that yields no second monitor the result is 0, the projection -1, and no window is made.
TEST(SecondScreen, OpenShowsTheWindowOnTheSecondMonitorOrAsksToExtend) {
  const std::vector<TMonitorData> two = {Primary(), Secondary()};
  struct Case {
    const char* name;
    std::vector<TMonitorData> monitors;
    int topologyResult;
    std::optional<std::vector<TMonitorData>> afterExtend;
    // Sent by the fake from inside the topology call, so the monitor rules run while OpenSubVideo
    // is still at work.
    std::vector<TScreenChange> notifiedWhileExtending;
    int result;
    std::vector<int> topologyCalls;
    std::vector<std::string> windowCalls;
    std::vector<int> projections;
  } cases[] = {
      {"two monitors", two, smrOk, std::nullopt, {}, 1, {}, {"create", "place 1280x720+1920+0", "show"}, {1}},
      {"one monitor, extending fails", {Primary()}, smrNoOutput, std::nullopt, {}, 0, {smExtend}, {}, {-1}},
      {"one monitor, extending brings a second one",
       {Primary()},
       smrOk,
       two,
       {},
       1,
       {smExtend},
       {"create", "place 1280x720+1920+0", "show"},
       {1}},
      // The desktop reports the new monitor while the switch is still under way:
      // the monitor rules open the window inside the call, the call shows it again.
      {"extending, notified on the way",
       {Primary()},
       smrOk,
       two,
       {TScreenChange::MonitorArrival, TScreenChange::DisplayChanged},
       1,
       {smExtend},
       {"create", "place 1280x720+1920+0", "show", "place 1280x720+1920+0", "show", "place 1280x720+1920+0", "show"},
       {1, 1, 1}},
      {"no monitor listed at all", {}, smrNoOutput, std::nullopt, {}, 0, {smExtend}, {}, {-1}},
      // A second monitor without a primary one: the window goes on the first unmarked.
      {"two unmarked monitors",
       {Secondary(2, 0), Secondary(3, 1280)},
       smrOk,
       std::nullopt,
       {},
       1,
       {},
       {"create", "place 1280x720+0+0", "show"},
       {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SecondScreenRig rig(c.monitors);
    // These settings must be in place before OpenSubVideo, which may switch the topology at once.
    rig.backend->topologyResult = c.topologyResult;
    rig.backend->monitorsAfterTopology = c.afterExtend;
    rig.backend->notifyDuringTopology = c.notifiedWhileExtending;
    EXPECT_EQ(rig.second->OpenSubVideo(), c.result);
    EXPECT_EQ(rig.backend->topologyCalls, c.topologyCalls);
    EXPECT_EQ(rig.log.calls, c.windowCalls);
    EXPECT_EQ(rig.projections, c.projections);
    // Calling back() needs at least one expected projection, so every case here lists one.
    EXPECT_EQ(rig.second->Projection(), c.projections.back()) << "kept for a page that loads later";
    // Holds even in the notified case: two events and the call itself give three place and show
    // pairs, but one "create".
    EXPECT_EQ(rig.log.made, c.windowCalls.empty() ? 0 : 1);
    EXPECT_EQ(rig.second->SubVideoForm() != nullptr, c.result == 1);
  }
}

// Closing hides the window and keeps it. The next open reuses it but works out its place again, so
// a monitor resized in the meantime gives 1024x768 and not the old 1280x720.
TEST(SecondScreen, TheWindowIsMadeOnceAndPlacedEachTimeItShows) {
  SecondScreenRig rig({Primary(), Secondary()});
  EXPECT_EQ(rig.second->OpenSubVideo(), 1);
  EXPECT_EQ(rig.second->CloseSubVideo(), 1);
  rig.backend->monitors[1].bounds = RectOfSize(1920, 0, 1024, 768);
  rig.backend->Notify(TScreenChange::MonitorChanged);  // changes alone open nothing
  EXPECT_EQ(rig.second->OpenSubVideo(), 1);
  EXPECT_EQ(rig.log.made, 1);
  EXPECT_EQ(rig.log.calls, (std::vector<std::string>{"create", "place 1280x720+1920+0", "show", "hide",
                                                     "place 1024x768+1920+0", "show"}));
  EXPECT_EQ(rig.projections, (std::vector<int>{1, 0, 1}));
  // It lives as long as the second screen.
  rig.second.reset();
  // The log belongs to the rig, not to the second screen, so it can still be read here.
  EXPECT_EQ(rig.log.calls.back(), "destroy");
}

// The two answers are independent. The result says whether there was a window to hide; the
// projection goes by the monitors listed at that moment, 0 with two and -1 with one. A close with
// no window therefore still reports a projection.
TEST(SecondScreen, CloseHidesAnExistingWindowAndReportsTheMonitorCount) {
  struct Case {
    const char* name;
    bool opened;
    std::vector<TMonitorData> monitorsAtClose;
    int result;
    int projection;
  } cases[] = {
      {"open, two monitors", true, {Primary(), Secondary()}, 1, 0},
      {"open, one monitor left", true, {Primary()}, 1, -1},
      {"never opened, two monitors", false, {Primary(), Secondary()}, 0, 0},
      {"never opened, one monitor", false, {Primary()}, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SecondScreenRig rig({Primary(), Secondary()});
    if (c.opened) rig.second->OpenSubVideo();
    // Drops what opening recorded, so the checks below see the close alone.
    rig.projections.clear();
    rig.log.calls.clear();
    rig.backend->monitors = c.monitorsAtClose;
    rig.backend->Notify(TScreenChange::MonitorChanged);  // lists again; the rules ignore it
    EXPECT_EQ(rig.second->CloseSubVideo(), c.result);
    EXPECT_EQ(rig.log.calls, c.opened ? std::vector<std::string>{"hide"} : std::vector<std::string>{});
    EXPECT_EQ(rig.projections, std::vector<int>{c.projection});
    EXPECT_EQ(rig.second->Projection(), c.projection);
    EXPECT_TRUE(rig.backend->topologyCalls.empty());
  }
}

// A display change opens at two monitors, closes at one and does nothing at none. An arrival acts
// when it makes two, a removal when it leaves one, and a plain monitor change does nothing.
// Closing reports -1 even if no window was ever opened.
TEST(SecondScreen, MonitorEventsOpenAndCloseByTheMonitorCount) {
  const std::vector<TMonitorData> one = {Primary()}, two = {Primary(), Secondary()},
                                  three = {Primary(), Secondary(), Secondary(3, 3200)};
  struct Case {
    const char* name;
    std::vector<TMonitorData> before;
    bool opened;
    std::vector<TMonitorData> after;
    TScreenChange change;
    std::vector<std::string> windowCalls;
    std::vector<int> projections;
  } cases[] = {
      {"display changed to one", two, true, one, TScreenChange::DisplayChanged, {"hide"}, {-1}},
      {"display changed to two",
       one,
       false,
       two,
       TScreenChange::DisplayChanged,
       {"create", "place 1280x720+1920+0", "show"},
       {1}},
      {"display changed to none", one, false, {}, TScreenChange::DisplayChanged, {}, {}},
      {"display changed to one, never opened", two, false, one, TScreenChange::DisplayChanged, {}, {-1}},
      {"arrival makes two",
       one,
       false,
       two,
       TScreenChange::MonitorArrival,
       {"create", "place 1280x720+1920+0", "show"},
       {1}},
      {"arrival leaves one", one, false, one, TScreenChange::MonitorArrival, {}, {}},
      {"removal leaves one", two, true, one, TScreenChange::MonitorRemove, {"hide"}, {-1}},
      {"removal leaves two", three, true, two, TScreenChange::MonitorRemove, {}, {}},
      {"a monitor changed", two, true, two, TScreenChange::MonitorChanged, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SecondScreenRig rig(c.before);
    if (c.opened) {
      // Stops the test if the starting state was not reached, since the expected calls assume an
      // open window.
      ASSERT_EQ(rig.second->OpenSubVideo(), 1);
    }
    rig.projections.clear();
    rig.log.calls.clear();
    // The new list must be set before Notify, because the rules decide by the count listed on that
    // notification.
    rig.backend->monitors = c.after;
    rig.backend->Notify(c.change);
    EXPECT_EQ(rig.log.calls, c.windowCalls);
    EXPECT_EQ(rig.projections, c.projections);
    // Events never switch the topology themselves unless an open finds one monitor.
    EXPECT_TRUE(rig.backend->topologyCalls.empty());
  }
}

// The second screen hooks itself into the screen's events, and the screen can outlive it. Unless
// it empties those hooks when destroyed, a later notification would call into a dead object.
TEST(SecondScreen, LetsGoOfTheScreenEventsWhenDestroyed) {
  SecondScreenRig rig({Primary(), Secondary()});
  rig.second.reset();
  EXPECT_FALSE(rig.screen->OnDisplayChanged);
  EXPECT_FALSE(rig.screen->OnMonitorArrival);
  EXPECT_FALSE(rig.screen->OnMonitorRemove);
  rig.backend->Notify(TScreenChange::DisplayChanged);  // reaches nobody
  EXPECT_TRUE(rig.projections.empty());
}

}  // namespace
}  // namespace korvela
