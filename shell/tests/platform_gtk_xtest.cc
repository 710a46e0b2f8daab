// The GTK platform with real windows and web views (run under Xvfb).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "core/json.h"
#include "platform/gtk_testing.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tovemark::platform {
namespace {

// One platform per process: GTK is initialised once.
Platform& gtk() {
  // Made at the first call and then shared by the tests, so anything set on it, such as a failure
  // handler, lasts beyond the test that set it.
  static std::unique_ptr<Platform> p = [] {
    auto p = make_gtk_platform();
    EXPECT_TRUE(p->init());
    return p;
  }();
  return *p;
}

// Runs the loop until `body` quits it, with a time limit.
int run_loop(const std::function<void()>& body,
             std::chrono::seconds limit = std::chrono::seconds(30)) {
  auto& p = gtk();
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    auto until = std::chrono::steady_clock::now() + limit;
    // Short sleeps let the watchdog notice done within about 20 ms, so a quick test does not wait
    // out the whole limit at the join.
    while (!done && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // -1 differs from the codes the tests quit with (0, 5 and 101), so a timeout shows in the
    // returned code. This also ends the loop when a failed ASSERT has returned from a callback
    // before its quit.
    if (!done) p.quit(-1);
  });
  int code = p.run(body);
  // Must come before the join, or the watchdog would run to its limit and then call quit on a loop
  // that has already ended.
  done = true;
  watchdog.join();
  return code;
}

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A hidden frameless window "main" (the test fails when it cannot be made).
std::shared_ptr<Window> hidden_window() {
  WindowOptions wo;
  wo.label = "main";
  wo.title = "Test";
  wo.visible = false;
  wo.decorations = false;
  auto w = gtk().create_window(wo, {});
  EXPECT_TRUE(w) << w.error();
  // ASSERT cannot be used in a function that returns a value, so a failure gives null and the
  // callers assert on the pointer themselves.
  return w ? *w : nullptr;
}

// Options of the web view "main" that loads index.html from the scheme "app".
WebViewOptions page_view() {
  WebViewOptions vo;
  vo.label = "main";
  vo.url = "app://localhost/index.html";
  return vo;
}

// The worker queues 200 tasks, and the last one quits with 5, so that code also shows that the
// queue was run to its end. order and all_main need no lock: the tasks that change them are
// expected on the main thread, and the checks come after the loop.
TEST(GtkPlatform, PostsFromAnyThreadRunInOrderOnTheMainThread) {
  auto& p = gtk();
  std::vector<int> order;
  bool all_main = true;
  int code = run_loop([&] {
    EXPECT_TRUE(p.is_main_thread());
    std::thread worker([&] {
      EXPECT_FALSE(p.is_main_thread());
      for (int i = 0; i < 200; ++i)
        p.post([&, i] {
          // Gathers the answers of all 200 tasks into one flag; a single task on another thread
          // leaves it false for good.
          all_main = all_main && p.is_main_thread();
          order.push_back(i);
          if (i == 199) p.quit(5);
        });
    });
    // The main thread is blocked here until all the posts are made, so no task can run on it while
    // the worker is still posting.
    worker.join();
  });
  EXPECT_EQ(code, 5);
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(all_main);
}

// A page served from "app" that calls "ipc" with fetch and reports through the message
// handler; the ipc answer comes from a worker thread.
TEST(GtkPlatform, SchemesScriptsAndMessagesReachTheShellAndBack) {
  auto& p = gtk();
  std::shared_ptr<Window> window;
  std::shared_ptr<WebView> view;
  SchemeRequest seen;
  std::vector<std::string> messages;
  std::string evaluated;

  // The page reports once, after the ipc answer has arrived, joining what it saw with "|" so that
  // one string comparison covers the injected script, the status, the headers and the body.
  const std::string page = R"(<!doctype html><html><head><title>t</title><script>
    const early = window.__early;
    fetch('ipc://localhost/echo%20it', {method: 'POST', body: new Uint8Array([0, 255, 104, 105]),
          headers: {'Content-Type': 'application/octet-stream', 'X-Test': 'yes'}})
      .then(r => r.text().then(t => window.ipc.postMessage(
          [early, r.status, r.headers.get('content-type'), r.headers.get('x-extra'), t].join('|'))))
      .catch(e => window.ipc.postMessage('error ' + e));
  </script></head><body></body></html>)";

  int code = run_loop([&] {
    window = hidden_window();
    ASSERT_TRUE(window);
    WebViewOptions vo = page_view();
    vo.message_origins = {"app://localhost"};
    vo.user_scripts.push_back({"window.__early = 'injected';", {"app://localhost"}});
    // This script is listed for an origin the page does not have. Had it run after the first one,
    // __early would read "wrong origin" in the message.
    vo.user_scripts.push_back({"window.__early = 'wrong origin';", {"app://elsewhere"}});
    vo.schemes.emplace_back("app", [&](SchemeRequest r, std::shared_ptr<SchemeResponder> out) {
      out->respond({200, {{"Content-Type", "text/html"}}, bytes(page)});
    });
    vo.schemes.emplace_back("ipc", [&](SchemeRequest r, std::shared_ptr<SchemeResponder> out) {
      seen = r;
      // The thread outlives this call, so it takes its own copy of the body and a share of the
      // responder instead of references to the handler's arguments.
      std::thread([out, body = r.body] {
        std::string text = "got " + std::to_string(body.size());
        out->respond({200,
                      {{"Content-Type", "text/plain"},
                       {"Access-Control-Allow-Origin", "*"},
                       {"Access-Control-Expose-Headers", "X-Extra"},
                       {"X-Extra", "1"}},
                      bytes(text)});
      }).detach();
    });
    // view is captured by reference because it is still empty here; it is set once create_webview
    // has returned, and the callback uses it when the page's message comes in.
    vo.ipc_message = [&](std::string text, std::string url) {
      messages.push_back(text + " from " + url);
      view->evaluate_script("({a: [1, 'x'], b: null})", [&](Result<std::string> r) {
        evaluated = r ? *r : "error " + r.error();
        p.quit(0);
      });
    };
    auto v = p.create_webview(*window, vo);
    ASSERT_TRUE(v) << v.error();
    view = *v;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.uri, "ipc://localhost/echo%20it");
  EXPECT_EQ(seen.webview_label, "main");
  // The bytes 0 and 255 show that the body travels as binary: text handling could cut it at the
  // zero or re-encode the 255.
  EXPECT_EQ(seen.body, (std::vector<uint8_t>{0, 255, 104, 105}));
  ASSERT_NE(find_header(seen.headers, "x-test"), nullptr);
  EXPECT_EQ(*find_header(seen.headers, "x-test"), "yes");
  // The page sent X-Test and the lookups use x-test and ORIGIN, so find_header has to ignore case.
  ASSERT_NE(find_header(seen.headers, "ORIGIN"), nullptr);
  EXPECT_EQ(*find_header(seen.headers, "ORIGIN"), "app://localhost");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "injected|200|text/plain|1|got 4 from app://localhost/index.html");
  // Both sides are parsed, so spacing in the returned text does not matter.
  EXPECT_EQ(Json::parse(evaluated, nullptr, false), Json::parse(R"({"a":[1,"x"],"b":null})"));
  window->destroy();
}

// A script run for its effect reports whether it ran, whatever its value: a function (which the
// web view does not hand back), a plain value or nothing; a throw or a syntax error fails.
TEST(GtkPlatform, AScriptRunForItsEffectReportsWhetherItRan) {
  auto& p = gtk();
  struct Case {
    const char* script;
    bool ran;
  };
  // The order matters: the first script sets __n to 1 and the second makes it 2, which is read
  // back at the end. The checks below also refer to the throwing case by its index, 3.
  const std::vector<Case> cases = {
      {"window.__n = 1;(function(){})", true},
      {"window.__n = (window.__n || 0) + 1", true},
      {"void 0", true},
      {"throw new Error('refused')", false},
      {"(function(", false},
  };
  std::shared_ptr<Window> window;
  std::shared_ptr<WebView> view;
  // No value means the callback never came, an empty string means the script ran, and other text
  // is its error.
  std::vector<std::optional<std::string>> outcomes(cases.size());
  size_t answered = 0;
  std::string counted;
  int code = run_loop([&] {
    window = hidden_window();
    ASSERT_TRUE(window);
    WebViewOptions vo = page_view();
    vo.schemes.emplace_back("app", [](SchemeRequest, std::shared_ptr<SchemeResponder> out) {
      out->respond({200, {{"Content-Type", "text/html"}}, bytes("<!doctype html><body></body>")});
    });
    vo.page_loaded = [&](std::string) {
      for (size_t i = 0; i < cases.size(); ++i)
        view->run_script(cases[i].script, [&, i](Status st) {
          outcomes[i] = st ? std::string() : st.error();
          // The first four answers return here; the fifth goes on to read the counter, so the loop
          // does not quit while a result is still due.
          if (++answered < cases.size()) return;
          // Both scripts that ran did their work.
          view->evaluate_script("window.__n", [&](Result<std::string> r) {
            counted = r ? *r : r.error();
            p.quit(0);
          });
        });
    };
    auto v = p.create_webview(*window, vo);
    ASSERT_TRUE(v) << v.error();
    view = *v;
  });
  EXPECT_EQ(code, 0);
  for (size_t i = 0; i < cases.size(); ++i) {
    // Guards the dereferences below, since a script without an answer has no outcome to read.
    ASSERT_TRUE(outcomes[i]) << cases[i].script;
    EXPECT_EQ(outcomes[i]->empty(), cases[i].ran) << cases[i].script << ": " << *outcomes[i];
  }
  EXPECT_NE(outcomes[3]->find("refused"), std::string::npos) << *outcomes[3];
  EXPECT_EQ(counted, "2");
  window->destroy();
}

// The web view takes the window's theme as its colour scheme (as the window "main" does); the
// system going light -> dark -> light must come through both times, to the window and the page.
TEST(GtkPlatform, TheThemeFollowsTheSystemBothWays) {
  auto& p = gtk();
  std::shared_ptr<Window> window;
  std::shared_ptr<WebView> view;
  std::vector<Theme> changes;
  std::vector<std::string> page_dark;  // the page's scheme once it has followed each switch
  std::string original;
  const std::string page = R"(<!doctype html><html><body><script>
    window.ipc.postMessage('ready');
  </script></body></html>)";
  // Asks the page until its media query shows `want` (the web process learns it a moment
  // later); the loop's time limit ends a page that never follows.
  std::function<void(std::string, std::function<void()>)> page_scheme =
      [&](std::string want, std::function<void()> next) {
        view->evaluate_script("matchMedia('(prefers-color-scheme: dark)').matches",
                              [&, want, next](Result<std::string> r) {
                                // The result arrives as text, so the boolean is compared with
                                // "true" or "false".
                                if (r && *r == want) {
                                  page_dark.push_back(want);
                                  return next();
                                }
                                // Posting the next try instead of calling it directly returns to
                                // the loop, which can handle other events in between, and keeps
                                // the stack from growing. page_scheme is captured by reference, so
                                // it has to be declared outside run_loop.
                                p.post([&, want, next] { page_scheme(want, next); });
                              });
      };
  int code = run_loop([&] {
    // Starts from the light theme whatever the machine uses, and keeps the former name so that it
    // can be put back after the loop.
    original = testing::set_system_theme_name("Adwaita");
    WindowOptions wo;
    wo.label = "main";
    wo.visible = false;
    WindowEvents events;
    events.theme_changed = [&](Theme t) {
      changes.push_back(t);
      // The window exists before the web view, so a theme change could arrive while view is still
      // null.
      if (view) (void)view->set_preferred_color_scheme(t);
    };
    auto w = p.create_window(wo, std::move(events));
    ASSERT_TRUE(w) << w.error();
    window = *w;
    EXPECT_EQ(window->theme(), Theme::Light);
    WebViewOptions vo;
    vo.label = "main";
    vo.url = "app://localhost/index.html";
    vo.message_origins = {"app://localhost"};
    vo.schemes.emplace_back("app", [&](SchemeRequest, std::shared_ptr<SchemeResponder> out) {
      out->respond({200, {{"Content-Type", "text/html"}}, bytes(page)});
    });
    vo.ipc_message = [&](std::string, std::string) {
      testing::set_system_theme_name("Adwaita-dark");
      // The window is expected to show the new theme as soon as the setter returns, while the page
      // is asked repeatedly until it follows.
      EXPECT_EQ(window->theme(), Theme::Dark);
      page_scheme("true", [&] {
        testing::set_system_theme_name("Adwaita");
        EXPECT_EQ(window->theme(), Theme::Light);
        page_scheme("false", [&] { p.quit(0); });
      });
    };
    auto v = p.create_webview(*window, vo);
    ASSERT_TRUE(v) << v.error();
    view = *v;
    (void)view->set_preferred_color_scheme(window->theme());
  });
  // Stands outside the loop so that it also runs after a timeout or a failed ASSERT in the body,
  // which leaves only the lambda.
  testing::set_system_theme_name(original);
  EXPECT_EQ(code, 0);
  // Comparing the whole list also catches a repeated notification: light to dark to light must
  // give exactly two.
  EXPECT_EQ(changes, (std::vector<Theme>{Theme::Dark, Theme::Light}));
  EXPECT_EQ(page_dark, (std::vector<std::string>{"true", "false"}));
  if (window) window->destroy();
}

// The window starts hidden at 1200 x 800, is shown, then asked to shrink below its minimum, and
// finally asked to close twice, first refused and then allowed.
TEST(GtkPlatform, WindowCreatedHiddenKeepsItsLimitsAndCloseCanBeVetoed) {
  auto& p = gtk();
  int closes = 0, destroyed = 0;
  bool allow = false;
  std::shared_ptr<Window> w;
  PhysicalSize after_resize{};
  bool visible_before = true, visible_after = false;
  run_loop([&] {
    WindowOptions wo;
    wo.label = "main";
    wo.width = 1200;
    wo.height = 800;
    wo.min_width = 600;
    wo.min_height = 450;
    wo.visible = false;
    wo.decorations = false;
    WindowEvents ev;
    ev.close_requested = [&] {
      ++closes;
      // false keeps the window open. allow is captured by reference, so the test can change the
      // answer between the two requests.
      return allow;
    };
    ev.destroyed = [&] { ++destroyed; };
    w = *p.create_window(wo, std::move(ev));
    visible_before = w->is_visible();
    EXPECT_EQ(w->inner_size(), (PhysicalSize{1200, 800}));
    EXPECT_FALSE(w->is_decorated());
    ASSERT_TRUE(w->show());
    visible_after = w->is_visible();
    // 100 x 100 is below the minimum of 600 x 450, so the size that results must still be at least
    // that minimum.
    ASSERT_TRUE(w->set_inner_size({100, 100}));
    // The resize has landed once the size leaves 1200 x 800 (a few seconds at most).
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The wait is a chain of posted tasks, not a loop, because the resize can only be processed
    // when the main loop gets control between tries. The function is held by a shared pointer so
    // that it can post itself again after this body has returned.
    auto settled = std::make_shared<std::function<void()>>();
    *settled = [&, until, settled] {
      after_resize = w->inner_size();
      if (after_resize == PhysicalSize{1200, 800} && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        p.post(*settled);
        return;
      }
      *settled = nullptr;               // ends the cycle of the function holding itself
      ASSERT_TRUE(w->request_close());  // vetoed
      EXPECT_TRUE(w->is_alive());
      allow = true;
      ASSERT_TRUE(w->request_close());
      EXPECT_FALSE(w->is_alive());
      EXPECT_FALSE(w->show());  // every operation fails once destroyed
      p.quit(0);
    };
    p.post(*settled);
  });
  EXPECT_FALSE(visible_before);
  EXPECT_TRUE(visible_after);
  EXPECT_GE(after_resize.width, 600u);
  EXPECT_GE(after_resize.height, 450u);
  // Both requests reached the handler, but only the second destroyed the window.
  EXPECT_EQ(closes, 2);
  EXPECT_EQ(destroyed, 1);
}

TEST(GtkPlatform, CallbackExceptionsStopAtTheLoop) {
  auto& p = gtk();
  std::string failure;
  // The handler refers to this test's locals, while the platform lives on, so it has to be cleared
  // before the test returns.
  p.set_callback_failure_handler([&](std::string what) {
    failure = what;
    p.quit(101);
  });
  // The throw happens in a posted task, not in the body itself, so the exception has to be caught
  // where the loop runs its callbacks. The handler then receives the exception's text and quits
  // with 101.
  int code = run_loop([&] { p.post([] { throw std::runtime_error("boom"); }); });
  p.set_callback_failure_handler({});
  EXPECT_EQ(code, 101);
  EXPECT_EQ(failure, "boom");
}

}  // namespace
}  // namespace tovemark::platform
