/*
 * Exercises WindowStateStore and its two commands against FakeStateWindow, which records the calls
 * that change a window and fails the one named in fail_call. Some tests pass saved states through
 * a real file in a TempDir, so writing and parsing run too; others give no file and keep the
 * records in memory. The last test checks the locking rule between a save on a worker and a move.
 * Most stores have main on no_auto_restore, so on_window_created only adds a record and restore
 * runs when the test asks for it.
 */
#include "window/window_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/testing/temp_dir.h"
#include "window/testing/fake_state_window.h"

namespace tovemark::window {
namespace {

namespace fs = std::filesystem;
using platform::testing::read_text;
using platform::testing::TempDir;
using namespace state_flags;

// The restore order, as the operations reach the window.
TEST(WindowStateRestore, AppliesASavedRecordInOrder) {
  struct Case {
    const char* name;
    // Brace order, as the cases below use it: width, height, x, y, prev_x, prev_y, maximized,
    // visible, decorated, fullscreen.
    WindowState saved;
    uint32_t flags;
    std::vector<MonitorInfo> monitors;
    std::vector<std::string> calls;
  };
  const std::vector<MonitorInfo> one{{0, 0, 1920, 1080, 1.0}};
  // The corner cases in numbers: from -799,-599 a size of 800x600 puts the far corner at 1,1, on
  // the monitor; x = 1920 is one past the last column, 1919; a width of 100 at scale 2.0 covers
  // 200, so from -150 it reaches 50.
  const std::vector<Case> cases = {
      {"normal",
       {800, 600, 100, 50, 0, 0, false, true, false, false},
       kAll,
       one,
       {"set_decorations false", "set_size 800x600", "set_position 100,50", "set_fullscreen false",
        "show", "set_focus"}},
      {"maximized goes to the position before the last move, then maximizes",
       {800, 600, -8, -8, 300, 200, true, true, false, false},
       kAll,
       one,
       {"set_decorations false", "set_size 800x600", "set_position 300,200", "maximize",
        "set_fullscreen false", "show", "set_focus"}},
      {"a position off every monitor is skipped",
       {800, 600, 5000, 5000, 0, 0, false, true, false, false},
       kAll,
       one,
       {"set_decorations false", "set_size 800x600", "set_fullscreen false", "show", "set_focus"}},
      {"only the far corner on the monitor still counts",
       {800, 600, -799, -599, 0, 0, false, true, true, false},
       kPosition,
       one,
       {"set_position -799,-599"}},
      {"the right edge of a monitor is outside it",
       {100, 100, 1920, 0, 0, 0, false, true, true, false},
       kPosition,
       {{0, 0, 1920, 1080, 1.0}},
       {}},
      {"the size is scaled for each monitor",
       {100, 100, -150, 0, 0, 0, false, true, true, false},
       kPosition,
       {{0, 0, 1920, 1080, 2.0}},
       {"set_position -150,0"}},
      {"hidden stays hidden",
       {800, 600, 10, 10, 0, 0, false, false, true, false},
       kAll,
       one,
       {"set_decorations true", "set_size 800x600", "set_position 10,10", "set_fullscreen false"}},
      {"visible without the VISIBLE flag is not shown",
       {800, 600, 10, 10, 0, 0, false, true, true, true},
       kSize | kFullscreen,
       one,
       {"set_size 800x600", "set_fullscreen true"}},
      {"a record that differs from the default only by a move is applied",
       {0, 0, 40, 30, 0, 0, false, true, true, false},
       kAll,
       one,
       {"set_decorations true", "set_size 0x0", "set_position 40,30", "set_fullscreen false",
        "show", "set_focus"}},
  };
  for (const auto& c : cases) {
    TempDir dir("window-state-test");
    StateMap map;
    map["main"] = c.saved;
    ASSERT_TRUE(write_state_file(dir.path() / kStateFileName, map));
    WindowStateStore service(dir.path() / kStateFileName, kAll, {"main"}, nullptr);
    FakeStateWindow w("main");
    w.monitors = c.monitors;
    ASSERT_TRUE(service.restore(w, c.flags)) << c.name;
    EXPECT_EQ(w.calls, c.calls) << c.name;
  }
}

TEST(WindowStateRestore, FirstRunRecordsThePresentStateAndShows) {
  // Both ways into the first-run branch: no record at all, and the default record that
  // on_window_created leaves behind.
  for (bool with_default_record : {false, true}) {
    WindowStateStore service(std::nullopt, kAll, {"main"}, nullptr);
    FakeStateWindow w("main");
    w.size = {2400, 1600};
    // 2400x1600 physical at scale 2.0 is the 1200x800 expected in the record.
    w.scale = 2.0;
    w.position = {70, 80};
    if (with_default_record) service.on_window_created(w);
    EXPECT_TRUE(w.calls.empty());
    ASSERT_TRUE(service.restore(w, kAll));
    EXPECT_EQ(w.calls, (std::vector<std::string>{"show", "set_focus"}));
    // Read while still hidden and frameless.
    EXPECT_EQ(*service.record("main"),
              (WindowState{1200, 800, 70, 80, 0, 0, false, false, false, false}));
  }
  // Without a monitor the scale is 1.
  WindowStateStore service(std::nullopt, kAll, {"main"}, nullptr);
  FakeStateWindow w("main");
  w.scale = std::nullopt;
  w.size = {640, 480};
  ASSERT_TRUE(service.restore(w, kSize));
  EXPECT_EQ(service.record("main")->width, 640);
  EXPECT_TRUE(w.calls.empty());  // no VISIBLE flag, no show
}

// The file is outside input: a size that no monitor holds is not applied; the window keeps
// its own size and place, is shown, and its present state replaces the record.
TEST(WindowStateRestore, ASizeNoMonitorHoldsCountsAsNoSavedState) {
  const std::vector<MonitorInfo> monitors{{0, 0, 1920, 1080, 1.0}, {1920, 0, 2560, 1440, 2.0}};
  struct Case {
    double width, height;
    const char* applied;  // the size call, or nothing
  };
  const Case cases[] = {
      {1920, 1080, "set_size 1920x1080"},       // as large as the first monitor
      {1280, 1440 / 2.0, "set_size 1280x720"},  // the second one, in logical pixels
      {1921, 600, nullptr},                     // wider than any
      {800, 1081, nullptr},                     // taller than any
      {40000, 600, nullptr},                    // beyond what a window can be
      {1e9, 1e9, nullptr},
      {1e300, 1e300, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    TempDir dir("window-state-test");
    StateMap map;
    map["main"] = {c.width, c.height, 100, 50, 0, 0, false, true, true, false};
    ASSERT_TRUE(write_state_file(dir.path() / kStateFileName, map));
    WindowStateStore service(dir.path() / kStateFileName, kAll, {"main"}, nullptr);
    FakeStateWindow w("main");
    w.monitors = monitors;
    w.size = {1200, 800};
    w.position = {30, 40};
    ASSERT_TRUE(service.restore(w, kAll));
    if (c.applied) {
      // Call 0 is set_decorations, so the size is call 1. at() throws on a shorter list, which
      // fails the test instead of reading past the end.
      EXPECT_EQ(w.calls.at(1), c.applied);
      continue;
    }
    EXPECT_EQ(w.calls, (std::vector<std::string>{"show", "set_focus"}));
    EXPECT_EQ(*service.record("main"),
              (WindowState{1200, 800, 30, 40, 0, 0, false, false, false, false}));
  }
}

// The record is maximized, so the position comes from prev_x, prev_y, here 0,0, while 10,10 only
// decides that the rectangle meets the monitor. The failing maximize is not in the list, and
// fullscreen, show and focus are not reached.
TEST(WindowStateRestore, TheFirstFailingOperationEndsIt) {
  TempDir dir("window-state-test");
  StateMap map;
  map["main"] = WindowState{800, 600, 10, 10, 0, 0, true, true, true, false};
  ASSERT_TRUE(write_state_file(dir.path() / kStateFileName, map));
  WindowStateStore service(dir.path() / kStateFileName, kAll, {"main"}, nullptr);
  FakeStateWindow w("main");
  w.fail_call = "maximize";
  Status st = service.restore(w, kAll);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "runtime error: boom");
  EXPECT_EQ(w.calls, (std::vector<std::string>{"set_decorations true", "set_size 800x600",
                                               "set_position 0,0"}));
}

TEST(WindowStateCommands, RejectFlagsAndUnknownLabels) {
  WindowStateStore service(std::nullopt, kAll, {"main"}, nullptr);
  auto main = std::make_shared<FakeStateWindow>("main");
  auto find = [&](const std::string& label) -> std::shared_ptr<StateWindow> {
    return label == "main" ? main : nullptr;
  };
  struct Case {
    std::string label;
    uint64_t flags;
    std::string error;  // empty: success
  };
  // The cases share one store and run in order: main with flags 0 makes no window calls but leaves
  // a default record, which the next case, main with 63, treats as no saved state.
  const std::vector<Case> cases = {
      {"main", 64, "Invalid state flags bits: 64"},
      {"nowhere", 64, "Invalid state flags bits: 64"},  // flags are checked first
      {"main", 4294967295u, "Invalid state flags bits: 4294967295"},
      {"nowhere", 63, "Couldn't find window with label: nowhere"},
      {"Main", 63, "Couldn't find window with label: Main"},
      {"main", 0, ""},
      {"main", 63, ""},
  };
  for (const auto& c : cases) {
    Status st = restore_state_command(service, find, c.label, c.flags);
    EXPECT_EQ(st ? "" : st.error(), c.error) << c.label << " " << c.flags;
  }
  EXPECT_EQ(save_window_state_command(service, 64).error(), "Invalid state flags bits: 64");
  // No roaming folder: success and nothing written.
  EXPECT_TRUE(save_window_state_command(service, 63));
}

// One record is followed through moves, a maximized close, a save, a failed save and a second
// store; each part builds on the numbers left by the one before.
TEST(WindowStateTracking, MovesAndCloseRequestsUpdateTheRecord) {
  TempDir dir("window-state-test");
  const fs::path file = dir.path() / kStateFileName;
  auto w = std::make_shared<FakeStateWindow>("main");
  std::vector<std::shared_ptr<StateWindow>> open{w};
  // open is captured by reference, so clearing it later takes the window away from the store.
  WindowStateStore service(file, kAll, {"main"}, [&] { return open; });
  service.on_window_created(*w);
  EXPECT_TRUE(service.record("main")->is_default());

  w->size = {1000, 700};
  w->visible = true;
  service.on_moved("main", {50, 60});
  service.on_moved("main", {70, 80});
  auto r = *service.record("main");
  // The first move shifted 0,0 into prev_x, prev_y, the second 50,60.
  EXPECT_EQ((std::array{r.x, r.y, r.prev_x, r.prev_y}), (std::array{70, 80, 50, 60}));

  // Maximizing moves the window; closing while maximized keeps the earlier size and
  // position, and the position before that move.
  w->maximized = true;
  w->size = {1920, 1040};
  w->position = {-8, -8};
  service.on_moved("main", {-8, -8});
  service.on_close_requested(*w);
  r = *service.record("main");
  EXPECT_TRUE(r.maximized);
  EXPECT_EQ(r.width, 0);  // never read while unmaximized
  // The move to -8,-8 pushed 70,80 into prev_x, prev_y; the close then read a maximized window, so
  // it left size and position alone.
  EXPECT_EQ((std::array{r.x, r.y, r.prev_x, r.prev_y}), (std::array{-8, -8, 70, 80}));

  w->maximized = false;
  w->size = {1000, 700};
  w->position = {70, 80};
  ASSERT_TRUE(service.save(kAll));
  // prev_x, prev_y stay at 70,80, because save copies x and y through apply_reading, which does
  // not shift them the way on_moved does.
  EXPECT_EQ(parse_state_file(read_text(file))->at("main"),
            (WindowState{1000, 700, 70, 80, 70, 80, false, true, false, false}));

  // A failing query: the save ends with that error and writes nothing.
  w->size = {500, 400};
  // is_visible comes after is_maximized in read_window, so part of the reading has succeeded by
  // then; the 1000 still in the file shows that none of it was written.
  w->fail_call = "is_visible";
  Status st = service.save(kAll);
  EXPECT_EQ(st.error(), "runtime error: boom");
  EXPECT_EQ(parse_state_file(read_text(file))->at("main").width, 1000);

  // Records of labels without a window survive a save; closed windows are not read.
  open.clear();
  // A new store starts from the file, so the record of main comes from disk, while the move
  // creates the one for ghost.
  WindowStateStore again(file, kAll, {"main"}, [&] { return open; });
  again.on_moved("ghost", {1, 2});
  again.on_exit();
  auto saved = parse_state_file(read_text(file));
  EXPECT_EQ(saved->at("main").width, 1000);
  EXPECT_EQ(saved->at("ghost").x, 1);
}

TEST(WindowStateTracking, UntrackedFlagsAndLabelsAreLeftAlone) {
  WindowStateStore service(std::nullopt, kSize, {}, nullptr);
  FakeStateWindow w("other");
  service.on_window_created(w);  // not excluded: restored at creation (first run)
  service.on_moved("other", {5, 5});
  // The store tracks kSize only, so on_moved returns before it touches the record.
  EXPECT_EQ(service.record("other")->x, 0);
  EXPECT_EQ(service.record("other")->width, 1200);

  WindowStateStore denying(std::nullopt, kAll, {}, nullptr, {"secret"});
  FakeStateWindow secret("secret");
  denying.on_window_created(secret);
  denying.on_moved("secret", {5, 5});
  denying.on_close_requested(secret);
  // All three hooks return early for a denied label, and none may create a record on the way.
  EXPECT_FALSE(denying.record("secret"));
  EXPECT_TRUE(secret.calls.empty());
}

// A window whose queries run on a "main thread" that also delivers moves, as the real
// window layer does. Holding the lock across a query would deadlock here.
class MainThreadWindow : public FakeStateWindow {
 public:
  MainThreadWindow(std::function<void(std::function<void()>)> post)
      : FakeStateWindow("main"), post_(std::move(post)) {}
  // Blocks until the posted job has run, so it must not be called on the thread that runs the
  // jobs. The job may use p by reference, since this frame waits for it. The other queries are
  // inherited and do not go through post_.
  Result<bool> is_maximized() override {
    std::promise<bool> p;
    post_([&] { p.set_value(maximized); });
    return p.get_future().get();
  }

 private:
  std::function<void(std::function<void()>)> post_;
};

// The save is held inside its first query while a move comes in. Only if save waits without the
// lock can on_moved finish before the query is answered.
TEST(WindowStateConcurrency, ASaveFromAWorkerDoesNotBlockMoves) {
  TempDir dir("window-state-test");
  std::mutex qm;
  std::condition_variable qcv;
  std::deque<std::function<void()>> queue;
  auto post = [&](std::function<void()> f) {
    std::lock_guard l(qm);
    queue.push_back(std::move(f));
    qcv.notify_one();
  };
  auto w = std::make_shared<MainThreadWindow>(post);
  WindowStateStore service(dir.path() / kStateFileName, kAll, {"main"},
                           [&] { return std::vector<std::shared_ptr<StateWindow>>{w}; });
  // Makes the record that save needs in order to look at the window. main is on no_auto_restore,
  // so no query is posted here; nobody would run it yet and the call would not return.
  service.on_window_created(*w);

  auto save = std::async(std::launch::async, [&] { return service.save(kAll); });
  // Main thread: wait until the worker's query is queued, deliver a move, then run it.
  std::function<void()> job;
  {
    std::unique_lock l(qm);
    // With kAll, is_maximized is the first query of read_window, so a queued job means that save
    // has got that far. The time limit turns a save that never asks into a failure.
    ASSERT_TRUE(qcv.wait_for(l, std::chrono::seconds(5), [&] { return !queue.empty(); }));
    job = std::move(queue.front());
    queue.pop_front();
  }
  auto moved = std::async(std::launch::async, [&] { service.on_moved("main", {3, 4}); });
  ASSERT_EQ(moved.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // Answers the one posted query, which lets the worker go on to take the lock and write the file.
  job();
  ASSERT_EQ(save.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(save.get());
}

}  // namespace
}  // namespace tovemark::window
