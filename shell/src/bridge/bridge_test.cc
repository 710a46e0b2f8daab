/*
 * Drives a Bridge against a fake host and checks what calls answer, which scripts reach the page
 * and on which thread work runs. Most tests build a Fixture, send calls through dispatch, the ipc
 * scheme or posted text, and read the results once the host's queued work has been run.
 * Synchronous commands finish inside the call itself, while async ones and sends from a worker
 * need host.run_all() first. Scripts meant for the page collect in host.evals, so a test clears
 * that list or knows its length before the step it checks.
 */
#include "bridge/bridge.h"

#include <gtest/gtest.h>

#include "bridge/args.h"
#include "bridge/builtin_services.h"
#include "bridge/ipc_request.h"
#include "bridge/protocol.h"
#include "bridge/testing/fake_host.h"

namespace tovemark::bridge {
namespace {

using testing::FakeHost;

// The key the fixture gives its bridge; a call must carry the same text to get an answer, so tests
// of refusal pass another one.
constexpr const char* kKey = "0123456789abcdefghij";

// The host is declared before the bridge because members are built in that order and destroyed in
// reverse: the bridge is constructed from the host and must not outlive it.
struct Fixture {
  FakeHost host;
  Bridge bridge{host, AccessList::compiled_in(), kKey};
  // Each use of call() takes two ids, 100 and 101 for the first. They have to be fresh, because
  // the bridge runs a call only once and a repeat with the same ids would get no second run.
  std::uint32_t next_callback = 100;

  Fixture() {
    register_builtin_services(bridge, {"Tovemark", "0.1.1-beta.29", "0.0.0"});
    // Application commands come from the host's table, not from a service. A test that needs
    // another handler assigns to the same key.
    host.commands["show_main_window"] = {Mode::kSync, [](Invoke&) { return Answer::ok(); }};
  }

  // Dispatches a call and returns its answers (none, or one).
  std::vector<Answer> call(std::string command, Json body = Json::object(),
                           std::string url = "app://localhost", std::string key = kKey,
                           std::string webview = "main", Headers headers = {}) {
    // Shared with the responder rather than kept as a plain local, because a handler may hold its
    // responder after this function has returned and still answer through it.
    auto answers = std::make_shared<std::vector<Answer>>();
    InvokeRequest r;
    r.command = std::move(command);
    r.callback = next_callback++;
    r.error = next_callback++;
    r.url = std::move(url);
    r.body = std::move(body);
    r.invoke_key = std::move(key);
    r.headers = std::move(headers);
    bridge.dispatch(webview, std::move(r),
                    Responder([answers](Answer a) { answers->push_back(std::move(a)); }));
    // Lets async commands run and answer before the list is copied. An answer given later still
    // lands in the shared list, but the caller's copy does not show it.
    host.run_all();
    return *answers;
  }

  // For calls that must answer exactly once. If nothing came, the expectation fails and a stand-by
  // error is returned, so the test can go on without indexing an empty list.
  Answer one(std::string command, Json body = Json::object(), std::string url = "app://localhost") {
    auto answers = call(std::move(command), std::move(body), std::move(url));
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? Answer::error("(no answer)") : answers[0];
  }
};

// A success gets the prefix `(ok) `, so it does not pass for the error text a test expects. An
// empty success reads `(ok) null`.
std::string error_text(const Answer& a) {
  return a.is_error() ? a.json.get<std::string>() : "(ok) " + a.json.dump();
}

// Pins which check speaks first. The fixture has no window service, yet set_fullscreen is refused
// by the access list, so access is checked before the service is looked up; tray and fs pass that
// check and fail on the lookup. A port, another scheme or a longer host name does not count as the
// local origin, and names match exactly, including case and a trailing space.
TEST(Dispatcher, AnswersTheBridgeErrors) {
  Fixture f;
  struct Case {
    std::string command;
    std::string url;
    std::string error;
  } cases[] = {
      {"plugin:window|set_fullscreen", "app://localhost",
       "Command plugin:window|set_fullscreen not allowed by ACL"},
      {"plugin:tray|new", "app://localhost", "plugin tray not found"},
      {"plugin:fs|watch", "app://localhost", "plugin fs not found"},
      {"plugin:app|name", "http://localhost", "Command plugin:app|name not allowed by ACL"},
      {"plugin:app|name", "app://localhost.evil.example",
       "Command plugin:app|name not allowed by ACL"},
      {"plugin:app|name", "app://localhost:8080", "Command plugin:app|name not allowed by ACL"},
      {"plugin:app|name", "app://localhostx", "Command plugin:app|name not allowed by ACL"},
      {"plugin:App|name", "app://localhost", "Command plugin:App|name not allowed by ACL"},
      {"plugin:nothing", "app://localhost", "Command plugin:nothing not allowed by ACL"},
      {"Show_main_window", "app://localhost", "Command Show_main_window not found"},
      {"show_main_window ", "app://localhost", "Command show_main_window  not found"},
      {"show_main_windows", "app://localhost", "Command show_main_windows not found"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_text(f.one(c.command, Json::object(), c.url)), c.error) << c.command;

  // A granted command whose service has no such command.
  auto fs = std::make_unique<Service>("fs");
  fs->add_command("read_file", Mode::kAsync, [](Invoke&) { return Answer::raw({1}); });
  // In the table above the same call ended with `plugin fs not found`. With the group in place the
  // lookup gets one step further and fails on the command name.
  f.bridge.add_group(std::move(fs));
  EXPECT_EQ(error_text(f.one("plugin:fs|watch")), "Command watch not found");
}

// Commands with the plugin prefix are looked up in the bridge's own groups and in the services the
// host offers. This covers a hit in the host, a miss in both, and a name that both have.
TEST(Dispatcher, RoutesToTheApplicationsServices) {
  Fixture f;
  std::vector<std::string> seen;
  Service clipboard("clipboard-manager");
  clipboard.add_command("write_text", Mode::kSync, [&](Invoke& inv) {
    seen.push_back(inv.command);
    return Answer::ok();
  });
  Service app("app");  // an app service named like a built-in group
  app.add_command("name", Mode::kSync, [](Invoke&) { return Answer::ok("not the group"); });
  // The host is given the addresses of these locals, so they must stay in scope until the last
  // call of the test has run.
  f.host.services = {{"clipboard-manager", &clipboard}, {"app", &app}};
  EXPECT_FALSE(f.one("plugin:clipboard-manager|write_text", {{"text", "x"}}).is_error());
  // This call passes the access list, since the error speaks of a missing service and not of a
  // refusal.
  EXPECT_EQ(error_text(f.one("plugin:sentry|event")), "plugin sentry not found");
  // Built-in groups win over the app's services.
  EXPECT_EQ(f.one("plugin:app|name").json, "Tovemark");
  // The handler sees the command name without its prefix: `write_text`, not
  // `plugin:clipboard-manager|write_text`. A single entry also shows that no other call reached
  // it.
  EXPECT_EQ(seen, std::vector<std::string>{"write_text"});
}

TEST(Dispatcher, RunsGrantedAndApplicationCommands) {
  Fixture f;
  EXPECT_EQ(f.one("plugin:app|name").json, "Tovemark");
  EXPECT_EQ(f.one("plugin:app|version").json, "0.1.1-beta.29");
  // The application command goes to the callers the list grants everything to: the window
  // "main" with local content.
  f.host.windows["other"] = "other";
  struct Case {
    const char* url;
    const char* webview;
    bool allowed;
  };
  // The first case is allowed; each of the others changes one thing about it, either the origin or
  // the web view, so a failure points at the part of the check that broke.
  for (const Case& c :
       {Case{"app://localhost", "main", true}, Case{"http://evil.example", "main", false},
        Case{"app://localhost.evil.example", "main", false},
        Case{"app://localhost", "other", false}}) {
    auto answers = f.call("show_main_window", Json::object(), c.url, kKey, c.webview);
    ASSERT_EQ(answers.size(), 1u) << c.url << " " << c.webview;
    EXPECT_EQ(error_text(answers[0]),
              c.allowed ? "(ok) null" : "Command show_main_window not allowed by ACL")
        << c.url << " " << c.webview;
  }
}

// A bad key gets silence and not an error text, even for commands that the same caller may run.
// The last call uses the right key and shows that the earlier ones left the bridge working.
TEST(Dispatcher, AWrongInvokeKeyNeverAnswers) {
  Fixture f;
  EXPECT_TRUE(f.call("plugin:app|name", Json::object(), "app://localhost", "wrong").empty());
  EXPECT_TRUE(f.call("show_main_window", Json::object(), "app://localhost", "").empty());
  EXPECT_EQ(f.call("plugin:app|name").size(), 1u);
}

TEST(Dispatcher, RunsACallOnlyOnceWhateverTheTransport) {
  Fixture f;
  int runs = 0;
  f.host.commands["show_main_window"] = {Mode::kSync, [&](Invoke&) {
                                           ++runs;
                                           return Answer::ok();
                                         }};
  // Sets the ids by hand instead of using Fixture::call, whose counter would make each call a new
  // one. The request is built afresh each time, so only the ids tell the bridge that it is a
  // repeat.
  auto send = [&](std::uint32_t cb) {
    InvokeRequest r;
    r.command = "show_main_window";
    r.callback = cb;
    r.error = cb + 1;
    r.url = "app://localhost";
    r.invoke_key = kKey;
    f.bridge.dispatch("main", r, Responder([](Answer) {}));
  };
  send(1);
  send(1);  // the same call again, e.g. posted after the scheme request was cut off
  send(3);
  // Three sends carry two distinct id pairs, 1/2 twice and 3/4 once, so the command runs twice.
  // There is no run_all() because a synchronous command runs within dispatch.
  EXPECT_EQ(runs, 2);
}

TEST(Dispatcher, AsyncCommandsRunOnTheWorkerPool) {
  Fixture f;
  // Starts as true so that the last check also fails if the command never runs.
  bool ran_on_main = true;
  auto s = std::make_unique<Service>("window");
  s->add_command("minimize", Mode::kAsync, [&](Invoke& inv) {
    ran_on_main = f.host.on_main_thread();
    return Answer::ok();
  });
  s->add_command("theme", Mode::kAsync, [](Invoke& inv) {
    // The value is not used; reading it is the point. An optional argument may be absent, but one
    // that is present with the wrong type still throws, and the text names both the argument and
    // the command.
    opt_arg<std::string>(inv, "label");
    return Answer::ok("light");
  });
  f.bridge.add_group(std::move(s));

  std::vector<Answer> answers;
  InvokeRequest r;
  r.command = "plugin:window|minimize";
  r.url = "app://localhost";
  r.invoke_key = kKey;
  f.bridge.dispatch("main", r, Responder([&](Answer a) { answers.push_back(a); }));
  EXPECT_TRUE(answers.empty());  // the dispatcher returned before the command ran
  // One queued job shows that the command is waiting for a worker, and was neither run in place
  // nor lost.
  EXPECT_EQ(f.host.pending_workers(), 1u);
  f.host.run_all();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(ran_on_main);

  EXPECT_EQ(
      error_text(f.one("plugin:window|theme", {{"label", 5}})),
      "invalid args `label` for command `theme`: invalid type: integer `5`, expected a string");
}

// Two ways for a handler to finish other than by returning its value: by throwing, where the
// exception's text becomes the error answer, and by using the responder itself.
TEST(Dispatcher, HandlerErrorsBecomeTextsAndAnswerOnce) {
  Fixture f;
  auto s = std::make_unique<Service>("window");
  s->add_command("close", Mode::kSync,
                 [](Invoke&) -> Answer { throw std::runtime_error("window not found"); });
  s->add_command("destroy", Mode::kSync, [](Invoke& inv) {
    // The first answer wins and the second is dropped. Returning Answer::later() tells the bridge
    // that the handler answers for itself, so the return value does not count as an answer of its
    // own.
    inv.responder.respond(Answer::ok(1));
    inv.responder.respond(Answer::ok(2));
    return Answer::later();
  });
  f.bridge.add_group(std::move(s));
  EXPECT_EQ(error_text(f.one("plugin:window|close")), "window not found");
  auto answers = f.call("plugin:window|destroy");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].json, 1);
}

TEST(IpcScheme, MethodsAndAMissingWebView) {
  Fixture f;
  // Sends one scheme request without headers and hands back the reply. The count is checked at
  // once, so these early replies must be given before handle_ipc_request returns, and only once
  // each.
  auto answer = [&](std::string method, std::string webview) {
    SchemeResponse out;
    int replies = 0;
    // The path is percent-encoded: %3A is the colon and %7C the bar, so it names plugin:app|name.
    SchemeRequest r{method, "ipc://localhost/plugin%3Aapp%7Cname", {}, {}};
    f.bridge.handle_ipc_request(webview, r, [&](SchemeResponse resp) {
      out = resp;
      ++replies;
    });
    EXPECT_EQ(replies, 1);
    return out;
  };
  auto text = [](const SchemeResponse& r) { return std::string(r.body.begin(), r.body.end()); };
  EXPECT_EQ(answer("GET", "main").status, 405);
  EXPECT_EQ(text(answer("GET", "main")), "only POST and OPTIONS are allowed");
  EXPECT_EQ(answer("OPTIONS", "main").status, 200);
  // The request lacks the key header too, yet the reply is about the web view. The web view is
  // therefore looked up before the headers are read, and only the POST to `main` gets as far as
  // the missing header.
  EXPECT_EQ(answer("POST", "gone").status, 400);
  EXPECT_EQ(text(answer("POST", "gone")), "failed to acquire webview reference");
  EXPECT_EQ(text(answer("POST", "main")),
            "missing " + std::string(protocol::kInvokeKeyHeader) + " header");
}

TEST(IpcScheme, AnswersAnAsyncCommandOnTheMainThread) {
  Fixture f;
  auto s = std::make_unique<Service>("window");
  s->add_command("title", Mode::kAsync, [](Invoke&) { return Answer::ok("Tovemark"); });
  f.bridge.add_group(std::move(s));
  SchemeRequest r{"POST",
                  "ipc://localhost/plugin%3Awindow%7Ctitle",
                  {{"Content-Type", "application/json"},
                   {protocol::kInvokeKeyHeader, kKey},
                   {"Origin", "app://localhost"},
                   {protocol::kCallbackHeader, "1"},
                   {protocol::kErrorHeader, "2"}},
                  {}};
  // Each reply is stored with the thread it came on, because that can only be asked while the
  // callback is running.
  std::vector<std::pair<SchemeResponse, bool>> replies;
  f.bridge.handle_ipc_request(
      "main", r, [&](SchemeResponse resp) { replies.emplace_back(resp, f.host.on_main_thread()); });
  // The command runs on a worker and its answer then has to travel back to the main thread; both
  // steps are queued in the host and happen here.
  f.host.run_all();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].second);
  // The body is JSON text, so a string answer arrives with its quotes.
  EXPECT_EQ(std::string(replies[0].first.body.begin(), replies[0].first.body.end()),
            "\"Tovemark\"");
}

// Builds the message text by joining strings without escaping, so cmd and key must not contain
// quotes, and payload must already be JSON. The error id is one above cb: 10 gives callback 10 and
// error 11, which is why the tests space their numbers.
std::string posted(std::string cmd, std::uint32_t cb, std::string payload = "{}",
                   std::string key = kKey) {
  return R"({"cmd":")" + cmd + R"(","callback":)" + std::to_string(cb) + R"(,"error":)" +
         std::to_string(cb + 1) + R"(,"payload":)" + payload + R"(,")" +
         protocol::kInvokeKeyMember + R"(":")" + key + "\"}";
}

// Follows an answer to a posted message down both roads. Small values and errors travel inside the
// script itself, while objects and bytes are stored under a channel id and the script only makes
// the page fetch them.
TEST(PostedMessages, AnswerByScriptOrChannel) {
  Fixture f;
  auto s = std::make_unique<Service>("window");
  s->add_command("inner_size", Mode::kSync, [](Invoke&) {
    return Answer::ok_in_order(nlohmann::ordered_json{{"width", 1}, {"height", 2}});
  });
  s->add_command("title", Mode::kSync, [](Invoke&) { return Answer::ok("T"); });
  s->add_command("close", Mode::kSync, [](Invoke&) { return Answer::error("nope"); });
  s->add_command("cursor_position", Mode::kAsync, [](Invoke&) { return Answer::raw({9, 8}); });
  f.bridge.add_group(std::move(s));

  // Plain values and errors: one call of the bridge's answer function.
  f.bridge.handle_posted_message("main", posted("plugin:window|title", 10));
  ASSERT_EQ(f.host.evals.size(), 1u);
  EXPECT_EQ(f.host.evals[0].script, "__TOVEMARK_BRIDGE__.answer([10,\"T\"])");

  f.bridge.handle_posted_message("main", posted("plugin:window|close", 20));
  ASSERT_EQ(f.host.evals.size(), 2u);
  // The message was posted with callback 20, so its error id is 21, and a refusal goes there.
  EXPECT_EQ(f.host.evals[1].script, "__TOVEMARK_BRIDGE__.answer([21,\"nope\"])");

  // Objects and bytes wait in the channel data for the page to fetch them.
  f.bridge.handle_posted_message("main", posted("plugin:window|inner_size", 30));
  f.bridge.handle_posted_message("main", posted("plugin:window|cursor_position", 40));
  // Needed for cursor_position, which is async and adds the fourth script only when the worker has
  // run; inner_size has already added the third.
  f.host.run_all();
  ASSERT_EQ(f.host.evals.size(), 4u);
  // Indexes 2 and 3 are the scripts for the object and the bytes, after the two direct answers
  // above.
  for (size_t i : {2u, 3u}) {
    EXPECT_NE(f.host.evals[i].script.find(protocol::kChannelFetchCommand), std::string::npos);
    EXPECT_EQ(f.host.evals[i].script.find("message:"),
              std::string::npos);  // straight to the callback
  }
  // Plays the part of the page: calls the fetch command with the id in a header, from the same web
  // view. Ids count up from 0 in the order the answers were stored, so 0 is the size record and 1
  // the bytes.
  auto fetch = [&](std::string id) {
    return f.call(protocol::kChannelFetchCommand, nullptr, "app://localhost", kKey, "main",
                  {{protocol::kChannelIdHeader, id}});
  };
  // A record keeps the order of its members on this road too.
  auto record = fetch("0")[0];
  EXPECT_EQ(record.json, Json({{"width", 1}, {"height", 2}}));
  auto written = ipc_answer_response(record).body;
  // Comparing the written text is what proves the order; an object with sorted keys would put
  // height before width.
  EXPECT_EQ(std::string(written.begin(), written.end()), R"({"width":1,"height":2})");
  EXPECT_EQ(fetch("1")[0].bytes, (Bytes{9, 8}));
  // A fetch takes the data out of the store, so asking for id 1 a second time finds nothing.
  EXPECT_EQ(error_text(fetch("1")[0]), "data not found");
  // An id that is not a number gets the same answer as no header at all.
  EXPECT_EQ(error_text(fetch("x")[0]), "missing channel id header");
  EXPECT_EQ(error_text(f.call(protocol::kChannelFetchCommand)[0]), "missing channel id header");

  // A message that cannot be read is reported in the page's console only.
  f.bridge.handle_posted_message("main", "{\"cmd\":");
  // rfind with position 0 can match only at the start, so this asks whether the script begins with
  // that text.
  EXPECT_EQ(f.host.evals.back().script.rfind("console.error(", 0), 0u);
  // A wrong key gets nothing.
  size_t before = f.host.evals.size();
  f.bridge.handle_posted_message("main", posted("plugin:window|title", 50, "{}", "bad"));
  // Not even a console message is sent, unlike for the unreadable text above.
  EXPECT_EQ(f.host.evals.size(), before);
}

TEST(Dispatcher, AnAllowedCallAllowsNoOtherCaller) {
  // The entries of an allowed local call are kept; callers that differ still get their own
  // answer from the access list.
  Fixture f;
  // Puts the web view in a window of another name, which the access list does not grant this
  // command to.
  f.host.windows["other"] = "other";
  auto s = std::make_unique<Service>("window");
  std::vector<size_t> seen;
  s->add_command("title", Mode::kSync, [&](Invoke& inv) {
    // Records how many access entries the handler is given, so a kept result can be compared with
    // a fresh one.
    seen.push_back(inv.access_list().size());
    return Answer::ok("T");
  });
  f.bridge.add_group(std::move(s));
  const std::string refused = "Command plugin:window|title not allowed by ACL";
  // The first round makes the bridge look up and keep the allowed entries. The second repeats
  // every call with them in place: another window, another origin and another command must be
  // refused just as before.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(f.call("plugin:window|title")[0].json, Json("T"));
    EXPECT_EQ(error_text(f.call("plugin:window|title", Json::object(), "app://localhost", kKey,
                                "other")[0]),
              refused);
    EXPECT_EQ(error_text(f.call("plugin:window|title", Json::object(), "https://example.com")[0]),
              refused);
    EXPECT_EQ(error_text(f.call("plugin:window|set_fullscreen")[0]),
              "Command plugin:window|set_fullscreen not allowed by ACL");
  }
  // The handler ran once per round, for the allowed caller only, and saw one entry both times, so
  // a kept result carries the same entries as the first.
  EXPECT_EQ(seen, (std::vector<size_t>{1, 1}));
}

// A late answer belongs to the document that asked: once the web view shows another one,
// it goes nowhere, whatever its kind; the new document's own calls are answered.
TEST(PostedMessages, AnAnswerOwedToAnOldDocumentIsDropped) {
  struct Case {
    const char* name;
    Answer answer;
  };
  // Text, number and error go out in the script itself, while object and bytes pass through the
  // channel store. Both roads must notice that the document has changed.
  const Case cases[] = {
      {"text", Answer::ok("secret")},     {"number", Answer::ok(42)},
      {"error", Answer::error("failed")}, {"object", Answer::ok(Json{{"secret", 1}})},
      {"bytes", Answer::raw({1, 2, 3})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // Keeps copies of the responders after the handlers have returned, so the test chooses when
    // each answer is given.
    auto owed = std::make_shared<std::vector<Responder>>();
    auto s = std::make_unique<Service>("window");
    s->add_command("title", Mode::kSync, [owed](Invoke& inv) {
      owed->push_back(inv.responder);
      return Answer::later();
    });
    f.bridge.add_group(std::move(s));

    f.bridge.handle_posted_message("main", posted("plugin:window|title", 10));
    f.host.run_all();
    ASSERT_EQ(owed->size(), 1u);
    f.bridge.document_started("main");
    // Cleared after the document change and before the late answer, so whatever appears next can
    // only come from that answer.
    f.host.evals.clear();
    (*owed)[0].respond(c.answer);
    f.host.run_all();
    // The message after the expectation is built only when it fails, so evals[0] is not read while
    // the list is empty.
    EXPECT_TRUE(f.host.evals.empty()) << f.host.evals[0].script;

    // The same road still answers the document that shows now.
    f.bridge.handle_posted_message("main", posted("plugin:window|title", 20));
    f.host.run_all();
    // The second responder belongs to the call made after document_started, which shows that the
    // change did not shut the web view off for good.
    ASSERT_EQ(owed->size(), 2u);
    (*owed)[1].respond(c.answer);
    f.host.run_all();
    EXPECT_EQ(f.host.evals.size(), 1u);
  }
}

TEST(PostedMessages, AFailedAnswerCallIsFollowedByTheFallbackOnce) {
  Fixture f;
  auto s = std::make_unique<Service>("window");
  s->add_command("title", Mode::kSync, [](Invoke&) { return Answer::ok("T"); });
  f.bridge.add_group(std::move(s));
  // Makes evaluation report the error a page gives when it lacks the bridge object, so the normal
  // answer call cannot reach the callback.
  f.host.eval_error = "ReferenceError: Can't find variable: __TOVEMARK_BRIDGE__";
  f.bridge.handle_posted_message("main", posted("plugin:window|title", 10));
  // Two scripts and no more: the answer call, then the fallback for the same callback and value. A
  // third would mean that the fallback is itself retried.
  ASSERT_EQ(f.host.evals.size(), 2u);
  EXPECT_EQ(f.host.evals[0].script, "__TOVEMARK_BRIDGE__.answer([10,\"T\"])");
  EXPECT_EQ(f.host.evals[1].script, callback_scripts(10, Json("T"))->fallback);
}

TEST(PostedMessages, CountAsLocalOnlyFromTheAppOrigin) {
  Fixture f;
  f.host.urls["main"] = "app://localhost.evil/";
  f.bridge.handle_posted_message("main", posted("plugin:app|name", 10));
  EXPECT_NE(f.host.evals.back().script.find("not allowed by ACL"), std::string::npos);
}

TEST(Events, ListenEmitUnlisten) {
  Fixture f;
  // Registers a page listener through the same command a page would use. The handler number names
  // a function on the page: 8 shows up in the script as window["_8"].
  auto listen = [&](std::string event, Json target, std::uint32_t handler,
                    std::string webview = "main") {
    return f.call("plugin:event|listen",
                  {{"event", event}, {"target", target}, {"handler", handler}}, "app://localhost",
                  kKey, webview);
  };
  // Both listeners sit in the same web view and differ in target: the first takes any, the second
  // only what is meant for the label `main`. The checks further down rely on that difference.
  auto a = listen("tovemark://focus", {{"kind", "Any"}}, 7);
  auto b = listen("tovemark://focus", {{"kind", "AnyLabel"}, {"label", "main"}}, 8);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  std::uint32_t id_a = a[0].json, id_b = b[0].json;
  EXPECT_NE(id_a, id_b);
  EXPECT_NE(f.host.evals.back().script.find("handler:window[\"_8\"]"), std::string::npos);

  // One native emission: one script to the one listening web view, with both ids.
  f.host.evals.clear();
  f.bridge.emit("tovemark://focus", nullptr);
  // Listeners are grouped by web view, so two of them cost one script that lists both ids, in the
  // order they were registered.
  ASSERT_EQ(f.host.evals.size(), 1u);
  EXPECT_NE(
      f.host.evals[0].script.find("[" + std::to_string(id_a) + "," + std::to_string(id_b) + "]"),
      std::string::npos);
  // Nothing for an event nobody listens to.
  f.host.evals.clear();
  f.bridge.emit("single-instance", {{"args", Json::array()}, {"cwd", ""}});
  EXPECT_TRUE(f.host.evals.empty());

  // emit_to another label reaches only the listener whose target is "Any".
  f.host.evals.clear();
  EXPECT_FALSE(f.one("plugin:event|emit_to", {{"target", {{"kind", "Window"}, {"label", "other"}}},
                                              {"event", "tovemark://focus"}})
                   .is_error());
  ASSERT_EQ(f.host.evals.size(), 1u);
  // The second listener's target names `main`, which does not match `other`, so its id is missing
  // from the list.
  EXPECT_NE(f.host.evals[0].script.find("[" + std::to_string(id_a) + "]"), std::string::npos);

  EXPECT_FALSE(f.one("plugin:event|unlisten", {{"event", "tovemark://focus"}, {"eventId", id_a}})
                   .is_error());
  f.host.evals.clear();
  f.bridge.emit("tovemark://focus", nullptr);
  ASSERT_EQ(f.host.evals.size(), 1u);
  // Only the first listener was removed; the second must still be reached, now alone in the list.
  EXPECT_NE(f.host.evals[0].script.find("[" + std::to_string(id_b) + "]"), std::string::npos);

  // A failed registration script records nothing.
  f.host.eval_error = "web view gone";
  // The script fails, so the page never registered its handler. The call answers with the error
  // and the bridge must keep no record of a listener.
  auto failed = listen("other", {{"kind", "Any"}}, 9);
  EXPECT_EQ(error_text(failed[0]), "web view gone");
  EXPECT_FALSE(f.bridge.events().has_listeners("main", "other"));
}

TEST(Events, ANewDocumentDropsTheOldPagesListeners) {
  Fixture f;
  f.call("plugin:event|listen",
         {{"event", "tovemark://close-requested"}, {"target", {{"kind", "Any"}}}, {"handler", 1}});
  EXPECT_TRUE(f.bridge.events().has_listeners("main", "tovemark://close-requested"));
  // The handlers were functions of the old page. Records that outlived it would make the next
  // emission address functions the new page does not have.
  f.bridge.document_started("main");
  EXPECT_FALSE(f.bridge.events().has_listeners("main", "tovemark://close-requested"));
  f.host.evals.clear();
  f.bridge.emit("tovemark://close-requested", nullptr);
  EXPECT_TRUE(f.host.evals.empty());
}

// Each text names the argument and the command without its plugin prefix. The names `a b` and
// `a.b` fail because space and dot are outside the allowed characters.
TEST(Events, ArgumentErrors) {
  Fixture f;
  EXPECT_EQ(error_text(f.one("plugin:event|listen",
                             {{"event", "a b"}, {"target", {{"kind", "Any"}}}, {"handler", 1}})),
            "invalid args `event` for command `listen`: Event name must include only alphanumeric "
            "characters, `-`, `/`, `:` and `_`.");
  EXPECT_EQ(error_text(f.one("plugin:event|emit", {{"event", "a.b"}})),
            "invalid args `event` for command `emit`: Event name must include only alphanumeric "
            "characters, `-`, `/`, `:` and `_`.");
  // Searches for the start of the text only, so what follows the unknown variant's name is not
  // pinned here.
  EXPECT_NE(error_text(f.one("plugin:event|listen",
                             {{"event", "a"}, {"target", {{"kind", "Nope"}}}, {"handler", 1}}))
                .find("invalid args `target` for command `listen`: unknown variant `Nope`"),
            std::string::npos);
  EXPECT_EQ(error_text(f.one("plugin:event|unlisten", {{"event", "a"}})),
            "invalid args `eventId` for command `unlisten`: command unlisten missing required key "
            "eventId");
  // A native emission has no call to answer, so the same bad name is reported by throwing.
  EXPECT_THROW(f.bridge.emit("bad name", nullptr), std::invalid_argument);
}

TEST(Events, NativeListenersHearEmissionsFromAnyThread) {
  Fixture f;
  std::vector<Json> heard;
  auto id = f.bridge.listen_native("ping",
                                   [&](const std::string&, const Json& p) { heard.push_back(p); });
  EXPECT_FALSE(f.one("plugin:event|emit", {{"event", "ping"}, {"payload", 1}}).is_error());
  // Emits from a worker; the listener has heard it by the end of run_all(), whichever thread it is
  // called on.
  f.host.spawn([&] { f.bridge.emit("ping", 2); });
  f.host.run_all();
  f.bridge.unlisten_native(id);
  f.bridge.emit("ping", 3);
  // The emission of 3 comes after unlisten_native and must not be heard. The order shows that the
  // page's emission arrived before the worker's.
  EXPECT_EQ(heard, (std::vector<Json>{1, 2}));
}

TEST(Resources, CloseAndImages) {
  Fixture f;
  // A 2 x 1 image with four bytes per pixel needs exactly the eight bytes given here. The answer
  // is the id under which the later calls find it.
  Answer rid =
      f.one("plugin:image|new", {{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 2}, {"height", 1}});
  ASSERT_FALSE(rid.is_error()) << error_text(rid);
  EXPECT_EQ(f.one("plugin:image|size", {{"rid", rid.json}}).json,
            Json({{"width", 2}, {"height", 1}}));
  EXPECT_EQ(f.one("plugin:image|rgba", {{"rid", rid.json}}).bytes, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  // Another web view's table is not searched.
  f.host.windows["other"] = "main";
  // The web view `other` was just put in the window `main`, so the access list lets it through and
  // the error comes from the resource lookup. The id exists, but in the first web view's table.
  auto elsewhere =
      f.call("plugin:resources|close", {{"rid", rid.json}}, "app://localhost", kKey, "other");
  EXPECT_EQ(error_text(elsewhere[0]), "The resource id " + rid.json.dump() + " is invalid.");
  EXPECT_FALSE(f.one("plugin:resources|close", {{"rid", rid.json}}).is_error());
  // Closing removes the id, so a second close gets the same text as an id that never existed.
  EXPECT_EQ(error_text(f.one("plugin:resources|close", {{"rid", rid.json}})),
            "The resource id " + rid.json.dump() + " is invalid.");
  // Three bytes are refused, because a 2 x 1 image needs eight.
  EXPECT_TRUE(
      f.one("plugin:image|new", {{"rgba", {1, 2, 3}}, {"width", 2}, {"height", 1}}).is_error());
  EXPECT_TRUE(f.one("plugin:image|from_bytes", {{"bytes", {1}}}).is_error());
}

TEST(Resources, RandomIdsAreDrawnAgainWhenTaken) {
  // The first add takes 5. The second draws 5 and 5 again, both taken, and then 9, which uses up
  // all four values; one more draw would read past the end of the list.
  std::vector<std::uint32_t> draws = {5, 5, 5, 9};
  size_t next = 0;
  ResourceTable table([&] { return draws[next++]; });
  // Counts through a pointer because the table drops its object on close, while the count has to
  // be read afterwards.
  struct Counted : Resource {
    int* closes;
    explicit Counted(int* c) : closes(c) {}
    void close() override { ++*closes; }
  };
  int closes = 0;
  EXPECT_EQ(table.add(std::make_shared<Counted>(&closes)), 5u);
  EXPECT_EQ(table.add(std::make_shared<Counted>(&closes)), 9u);
  EXPECT_TRUE(table.close(5));
  // The id is gone after the first close, so the resource is not closed again and the count stays
  // at 1.
  EXPECT_FALSE(table.close(5));
  EXPECT_EQ(closes, 1);
  table.clear();
  // Clearing closes what is still in the table, here the resource under 9, and adds one to the
  // count.
  EXPECT_EQ(closes, 2);
}

TEST(Channels, ParseAndSendInOrder) {
  Fixture f;
  std::string error;
  EXPECT_EQ(parse_channel_value("__CHANNEL__:42", &error), 42u);
  // Text in front of the marker is ignored; the number after it is what counts.
  EXPECT_EQ(parse_channel_value("junk__CHANNEL__:7", &error), 7u);
  // Refused in turn: a bare number, a marker without digits, a marker with a letter, digits
  // without the marker, and 4294967296, which is one more than 32 bits can hold.
  for (Json bad : {Json(42), Json("__CHANNEL__:"), Json("__CHANNEL__:x"), Json("42"),
                   Json("__CHANNEL__:4294967296")}) {
    EXPECT_EQ(parse_channel_value(bad, &error), std::nullopt) << bad;
    EXPECT_EQ(error.rfind("invalid channel value `", 0), 0u) << error;
  }
  // Filled in by hand, without a dispatch, as a handler would see it.
  Invoke inv;
  inv.webview = "main";
  inv.command = "download";
  inv.body = Json{{"onEvent", "__CHANNEL__:77"}};
  Channel ch = f.bridge.channel(inv.webview, channel_id_arg(inv, "onEvent"));
  EXPECT_EQ(ch.id(), 77u);
  f.host.spawn([&] { ch.send(Json{{"event", "Started"}}); });  // from a worker: posted to main
  // Delivers the worker's message before the next one is sent from this thread, so the two scripts
  // appear in a known order.
  f.host.run_all();
  ch.send(Json{{"event", "Finished"}});
  ASSERT_EQ(f.host.evals.size(), 2u);
  // Messages on a channel are numbered from 0, and the numbers go on across threads: the worker's
  // is 0 and the main thread's is 1.
  EXPECT_NE(f.host.evals[0].script.find("message:r,id:0"), std::string::npos);
  EXPECT_NE(f.host.evals[1].script.find("message:r,id:1"), std::string::npos);
  EXPECT_NE(f.host.evals[1].script.find("window[\"_77\"]"), std::string::npos);
  // The number alone is not a channel value, although it is the same id as above; it has to come
  // as text with the marker.
  inv.body = Json{{"onEvent", 77}};
  EXPECT_THROW(channel_id_arg(inv, "onEvent"), ArgError);
}

// Three scripts are expected: the one of the service passed in, then those of the bridge's groups
// in the order they were added. Among the built-in groups only path has a script, and window was
// added after them. Each is wrapped in a function, so its local names do not leak into the page.
TEST(Bridge, ServiceScriptsComeInOrderProgramServicesFirst) {
  Fixture f;
  Service shell("shell");
  shell.set_script("OPEN");
  auto window = std::make_unique<Service>("window");
  window->set_script("DRAG");
  f.bridge.add_group(std::move(window));
  auto scripts = f.bridge.service_scripts({&shell});
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[0], "(function () { OPEN })();");
  EXPECT_NE(scripts[1].find("\"path\""), std::string::npos);
  EXPECT_EQ(scripts[2], "(function () { DRAG })();");
}

}  // namespace
}  // namespace tovemark::bridge
