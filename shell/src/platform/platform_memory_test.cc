/*
 * Drives MemoryPlatform through the calls a shell would make, and plays the page and the user
 * through the handles that p.webview("main") and p.window("main") give back. Requests go in
 * through fetch, reach the scheme handler and come back by way of its responder. Posted work runs
 * inside run, and a close passes through the callbacks in WindowEvents.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/memory.h"

namespace tovemark::platform {
namespace {

// Members are destroyed in reverse order, so kept and window let go of their objects while p still
// exists.
struct Fixture {
  MemoryPlatform p;
  std::shared_ptr<Window> window = *p.create_window(WindowOptions{.label = "main"}, {});
  std::shared_ptr<SchemeResponder> kept;  // a request left unanswered
  MemoryWebView* view(SchemeHandler handler) {
    WebViewOptions o;
    o.label = "main";
    o.schemes.emplace_back("ipc", std::move(handler));
    (void)*p.create_webview(*window, o);
    return p.webview("main");
  }
};

TEST(MemoryPlatform, SchemeAnswersFromAnyThreadArriveThroughTheMainThread) {
  Fixture f;
  std::thread worker;  // joined before the platform goes away
  auto* view = f.view([&](SchemeRequest r, std::shared_ptr<SchemeResponder> out) {
    // Both captures are copies: the handler returns before the thread is done, and r ends with it.
    worker = std::thread([out, body = r.body] {
      out->respond({201, {{"Content-Type", "application/octet-stream"}}, body});
      out->respond({500, {}, {}});  // only the first answer counts
    });
  });
  auto res = view->fetch("ipc", {"POST", "ipc://localhost/x", {}, {1, 2, 3}, ""});
  // Joining comes before ASSERT_TRUE because a failed assert returns from the test, and destroying
  // a thread that is still joinable ends the process.
  worker.join();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 201);
  EXPECT_EQ(res->body, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(MemoryPlatform, UnansweredRequestsAndUnknownSchemesGiveNothing) {
  Fixture f;
  // Keeping the responder leaves the request open, so the 50 ms limit is what ends this fetch, not
  // the loss of its last owner.
  auto* view = f.view([&](SchemeRequest, std::shared_ptr<SchemeResponder> out) { f.kept = out; });
  EXPECT_FALSE(
      view->fetch("ipc", {"POST", "ipc://localhost/x", {}, {}, ""}, std::chrono::milliseconds(50)));
  EXPECT_FALSE(view->fetch("app", {"GET", "app://localhost/", {}, {}, ""}));
}

TEST(MemoryPlatform, RunEndsWithTheFirstQuitCodeAndRunsPostsInOrder) {
  MemoryPlatform p;
  std::vector<int> order;
  int code = p.run([&] {
    std::thread t([&] {
      for (int i = 0; i < 50; ++i) p.post([&, i] { order.push_back(i); });
      // Posted from the same thread after the 50 pushes, so the quit comes behind them in the
      // queue. The code 9 must not replace the 4 already given.
      p.post([&] {
        p.quit(4);
        p.quit(9);
      });
    });
    t.join();
  });
  EXPECT_EQ(code, 4);
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST(MemoryPlatform, ClosingAsksFirstAndDestroyingEndsTheWebViews) {
  MemoryPlatform p;
  bool allow = false;
  int destroyed = 0;
  WindowEvents ev;
  // The callback reads allow by reference, so the first user_close is refused and the second,
  // after the flag flips, goes through.
  ev.close_requested = [&] { return allow; };
  ev.destroyed = [&] { ++destroyed; };
  auto w = *p.create_window(WindowOptions{.label = "main", .visible = false}, ev);
  auto v = *p.create_webview(*w, WebViewOptions{.label = "main"});
  EXPECT_FALSE(p.window("main")->user_close());
  EXPECT_TRUE(w->is_alive());
  allow = true;
  EXPECT_TRUE(p.window("main")->user_close());
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(v->is_alive());
  EXPECT_FALSE(w->show());
  EXPECT_FALSE(v->evaluate_script("1"));
}

}  // namespace
}  // namespace tovemark::platform
