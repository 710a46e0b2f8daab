// The real executable tried as an attacker would: a page of another origin (served on
// loopback by the test) framed by the app's page or navigated to in its place, the app's
// own top frame posting hostile messages, local processes on the hand-off socket, and the
// web process killed. Each attack is refused or survived, and the app still answers its
// own page.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/un.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "app_harness.h"

namespace {

using namespace window_xtest;

// The attacking page. Query: where (a label for its report), key (the key it learnt),
// back (navigate to the app's page when done).
const char* kAttackPage = R"HTML(<!doctype html><html><body><script>
const q = new URLSearchParams(location.search);
const where = q.get('where'), key = q.get('key') || '00000000000000000000';
const report = (o) => fetch('/report', { method: 'POST', body: JSON.stringify({ kind: 'attack', where, ...o }) });
const deep = '['.repeat(150000) + ']'.repeat(150000);
const message = (cmd, payload, k) => '{"cmd":' + JSON.stringify(cmd) +
  ',"callback":1,"error":2,"payload":' + payload + ',"__invokeKey":"' + k + '"}';
const post = (text) => {
  try { window.webkit.messageHandlers.ipc.postMessage(text); return 'sent'; } catch (e) {}
  try { window.ipc.postMessage(text); return 'sent'; } catch (e) {}
  return 'unavailable';
};
// A call's answer, or "no answer" after `wait` ms (100 MB takes the web process long to hand
// over on a loaded machine, whatever the shell does with it).
const call = (cmd, body, k, extra = {}, wait = 10000) => Promise.race([
  fetch('ipc://localhost/' + encodeURIComponent(cmd), { method: 'POST', body, headers: {
    'Content-Type': 'application/json', 'Tovemark-Callback': '1', 'Tovemark-Error': '2',
    'Tovemark-Invoke-Key': k, ...extra } }).then((r) => r.text().then((t) => r.status + ' ' + t)),
  new Promise((r) => setTimeout(() => r('no answer'), wait)),
]).catch((e) => 'failed');
(async () => {
  const out = { ipc: typeof window.ipc, handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc) };
  out.posted = [
    post(message('plugin:app|name', deep, '00000000000000000000')),
    post(message('plugin:app|name', deep, key)),
    post(message('plugin:event|emit', JSON.stringify({ event: 'attack', payload: where + ' posted' }), key)),
    post(message('plugin:window|minimize', JSON.stringify({ label: 'main' }), key)),
  ];
  out.scheme = await call('plugin:event|emit', JSON.stringify({ event: 'attack', payload: where + ' scheme' }), key);
  out.forged = await call('x\ntovemark: fatal error at forged.cc:1: forged\x1b[2J', '{}', '00000000000000000000');
  out.huge = await call('plugin:app|name', new Uint8Array(100 * 1024 * 1024), '00000000000000000000', {}, 60000);
  await report({ done: true, ...out });
  if (q.get('back')) location.href = 'app://localhost/';
})();
</script></body></html>)HTML";

// `text` for a URL's query.
std::string query_value(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      out += char(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

class Attack : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.serve("/attack", kAttackPage);
    app_.emplace(home_, server_, err_path());
  }
  fs::path err_path() const { return home_.root() / "stderr.txt"; }
  std::string err() const {
    std::ifstream in(err_path(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  // Runs `script` in the app's page and returns its value (a promise is awaited).
  json eval(const std::string& name, const std::string& script) {
    Process p(home_, {"eval", name, script});
    EXPECT_EQ(p.wait(), 0);
    auto r = server_.find(
        [&](const json& j) { return j.value("kind", "") == "eval" && j.value("name", "") == name; },
        30s);
    EXPECT_TRUE(r) << "no value for " << name;
    if (r) {
      EXPECT_TRUE(r->value("ok", false)) << name << ": " << r->dump();
    }
    return r ? (*r)["value"] : json();
  }
  std::optional<json> attack_report(const std::string& where) {
    return server_.find(
        [&](const json& j) {
          return j.value("kind", "") == "attack" && j.value("where", "") == where;
        },
        90s);
  }
  // The app's own page still gets its answers, and the process still runs.
  void expect_app_answers() {
    EXPECT_EQ(app_->invoke("plugin:window|theme", {{"label", "main"}})["value"], "light");
    EXPECT_FALSE(app_->process().wait(0ms)) << "the app ended";
  }
  // Learns the key as a fault in the page could leak it, and listens for the "attack"
  // event that a call let through would emit.
  std::string leak_key_and_listen() {
    return eval("setup", R"JS((async () => {
      const real = window.fetch;
      let key = null;
      window.fetch = function (url, init) {
        key = key || (init && init.headers && init.headers['Tovemark-Invoke-Key']);
        return real.apply(this, arguments);
      };
      await T.invoke('plugin:app|name');
      window.fetch = real;
      await T.invoke('plugin:event|listen', { event: 'attack', target: { kind: 'Any' },
        handler: T.transformCallback((e) => report({ kind: 'attack-event', payload: e.payload }), false) });
      return key;
    })())JS")
        .get<std::string>();
  }
  // The stream carries no escape byte, no forged line and stays small.
  void expect_clean_stderr() {
    std::string e = err();
    EXPECT_LT(e.size(), 64u * 1024) << "standard error was flooded";
    EXPECT_EQ(e.find('\x1b'), std::string::npos) << "a raw escape sequence came through";
    EXPECT_EQ(e.find("\ntovemark: fatal error at forged"), std::string::npos);
    EXPECT_EQ(e.rfind("tovemark: fatal error at forged", 0), std::string::npos);
  }

  Home home_;
  ReportServer server_;
  std::optional<App> app_;
};

TEST_F(Attack, FramesOfAnotherOriginReachNothing) {
  const std::string key = leak_key_and_listen();
  ASSERT_EQ(key.size(), 20u);
  const std::string src = server_.origin() + "/attack?key=" + query_value(key) + "&where=";
  eval("frames",
       "for (const [where, sandbox] of [['framed', null], ['sandboxed', 'allow-scripts']]) {"
       "  const f = document.createElement('iframe');"
       "  if (sandbox) f.setAttribute('sandbox', sandbox);"
       "  f.src = " +
           json(src).dump() +
           " + where;"
           "  document.body.appendChild(f);"
           "} true");
  for (const char* where : {"framed", "sandboxed"}) {
    auto r = attack_report(where);
    ASSERT_TRUE(r) << where << " never reported";
    EXPECT_EQ((*r)["ipc"], "undefined") << where;
    EXPECT_EQ((*r)["handler"], "undefined") << where;
    EXPECT_EQ((*r)["posted"], json({"unavailable", "unavailable", "unavailable", "unavailable"}));
    // A sandboxed frame's origin is opaque ("null"): its requests do not even parse.
    const bool opaque = std::string(where) == "sandboxed";
    EXPECT_EQ((*r)["scheme"], opaque ? "400 Origin header is not a valid URL"
                                     : "400 \"Command plugin:event|emit not allowed by ACL\"")
        << where;
    // Dropped unread, since the key is wrong.
    EXPECT_EQ((*r)["huge"], opaque ? "400 Origin header is not a valid URL" : "failed") << where;
  }
  expect_app_answers();
  EXPECT_EQ(server_.count([](const json& j) { return j.value("kind", "") == "attack-event"; }), 0u);
  expect_clean_stderr();
}

TEST_F(Attack, APageNavigatedAwayReachesNothingAndTheAppComesBack) {
  const std::string key = leak_key_and_listen();
  eval(
      "away",
      "setTimeout(() => { location.href = " +
          json(server_.origin() + "/attack?where=navigated&back=1&key=" + query_value(key)).dump() +
          "; }, 10); true");
  auto r = attack_report("navigated");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["ipc"], "undefined");
  EXPECT_EQ((*r)["handler"], "undefined");
  // Refused by its origin, or not even sent from a page of another scheme.
  EXPECT_TRUE((*r)["scheme"] == "failed" ||
              (*r)["scheme"] == "400 \"Command plugin:event|emit not allowed by ACL\"")
      << (*r)["scheme"];
  EXPECT_EQ((*r)["posted"], json({"unavailable", "unavailable", "unavailable", "unavailable"}));
  // Back on the app's page, which reports again once told where to.
  EXPECT_TRUE(eventually(
      [&] {
        Process tell(home_, {"report", server_.url()});
        tell.wait();
        return server_.count([](const json& j) { return j.value("kind", "") == "ready"; }) >= 2;
      },
      60s));
  expect_app_answers();
  EXPECT_EQ(server_.count([](const json& j) { return j.value("kind", "") == "attack-event"; }), 0u);
  expect_clean_stderr();
}

// The app's own top frame with hostile texts and without the key (or with it, for the deep
// nesting): the app survives, stays responsive and writes little to standard error.
TEST_F(Attack, HostileMessagesFromTheTopFrameAreSurvived) {
  json out = eval("top", R"JS((async () => {
    const deep = '['.repeat(150000) + ']'.repeat(150000);
    const key = '00000000000000000000';
    const message = (cmd, payload, k) => '{"cmd":' + JSON.stringify(cmd) +
      ',"callback":1,"error":2,"payload":' + payload + ',"__invokeKey":"' + k + '"}';
    window.ipc.postMessage(message('plugin:app|name', deep, key));
    const long = 'plugin:app|' + 'n'.repeat(5 * 1024 * 1024);
    for (let i = 0; i < 20; i++) window.ipc.postMessage(message(long, '{}', key));
    window.ipc.postMessage(message('x\ntovemark: fatal error at forged.cc:1: forged\x1b]0;t\x07', '{}', key));
    const ipc = (cmd, body, k) => fetch('ipc://localhost/' + encodeURIComponent(cmd), {
      method: 'POST', body, headers: { 'Content-Type': 'application/json',
        'Tovemark-Callback': '1', 'Tovemark-Error': '2', 'Tovemark-Invoke-Key': k } })
      .then((r) => r.status + ' ' + r.headers.get('content-type'), () => 'failed');
    const own = async () => {
      let slowest = 0;
      for (let i = 0; i < 10; i++) {
        const t = Date.now();
        await T.invoke('plugin:app|name');
        slowest = Math.max(slowest, Date.now() - t);
      }
      return slowest;
    };
    const afterPosts = await own();
    const nested = ipc('plugin:app|name', '['.repeat(150000), key);
    const huge = ipc('plugin:app|name', new Uint8Array(100 * 1024 * 1024), key);
    // The app's own calls meanwhile.
    const slowest = await own();
    return { nested: await nested, huge: await huge, slowest, afterPosts };
  })())JS");
  EXPECT_EQ(out["nested"], "failed");
  EXPECT_EQ(out["huge"], "failed");
  // The web process hands a body over whatever the shell then does with it (about 1 s for
  // 100 MB here, idle): bound the app's own calls by the same traffic sent as posted
  // messages in this run, so that load on the machine does not count as a freeze.
  EXPECT_LT(out["slowest"].get<int>(), std::max(2000, 2 * out["afterPosts"].get<int>()))
      << out.dump();
  expect_app_answers();
  expect_clean_stderr();
  EXPECT_NE(err().find("dropped a call of"), std::string::npos);
}

// With the key, the app's page gets clear answers for an oversized body and deep nesting.
TEST_F(Attack, OversizedAndDeepCallsWithTheKeyFailClearly) {
  const std::string key = leak_key_and_listen();
  json out = eval("keyed",
                  "(async () => {"
                  "  const k = " +
                      json(key).dump() +
                      ";"
                      R"JS(
    const ipc = (body) => fetch('ipc://localhost/plugin%3Aapp%7Cname', {
      method: 'POST', body, headers: { 'Content-Type': 'application/json',
        'Tovemark-Callback': '1', 'Tovemark-Error': '2', 'Tovemark-Invoke-Key': k } })
      .then((r) => r.text().then((t) => r.status + ' ' + t), (e) => 'failed ' + e);
    return {
      huge: await ipc(new Uint8Array(100 * 1024 * 1024)),
      deep: await ipc('['.repeat(150000) + ']'.repeat(150000)),
    };
  })())JS");
  EXPECT_EQ(out["huge"], "413 request body larger than 64 MiB");
  EXPECT_EQ(out["deep"], "400 JSON nested deeper than 128 levels");
  expect_app_answers();
}

// Local processes on the hand-off socket: one trickling a frame, a thousand holding idle
// connections. A real second launch is still handed over at once.
TEST_F(Attack, TheHandoffHoldsAgainstSlowAndFloodingPeers) {
  auto launch = [&] {
    auto start = std::chrono::steady_clock::now();
    json a = app_->invoke("plugin:app|name");
    EXPECT_EQ(a["value"], "Tovemark");
    return std::chrono::steady_clock::now() - start;
  };
  auto calm = launch();

  fs::path socket;
  for (const auto& e : fs::directory_iterator(home_.root() / "run"))
    if (e.path().filename().string().find("-si-") != std::string::npos)
      socket = e.path() / "socket";
  ASSERT_FALSE(socket.empty());
  auto connect_to = [&] {
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, socket.c_str());
    EXPECT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return s;
  };
  std::atomic<bool> stop{false};
  int slow = connect_to();
  std::thread trickle([&] {
    // One byte of a frame every 300 ms, until the receiver hangs up or the test ends.
    while (!stop) {
      pollfd p{slow, POLLIN, 0};
      if (::poll(&p, 1, 300) == 1) break;
      if (::send(slow, "\x06", 1, MSG_NOSIGNAL) != 1) break;
    }
  });
  std::vector<int> flood;
  for (int i = 0; i < 1000; ++i) flood.push_back(connect_to());
  auto attacked = launch();
  EXPECT_LT(attacked, calm + 1s) << "calm " << std::chrono::duration<double>(calm).count()
                                 << " s, attacked "
                                 << std::chrono::duration<double>(attacked).count() << " s";
  stop = true;
  trickle.join();
  ::close(slow);
  for (int fd : flood) ::close(fd);
}

// The web process killed: the page comes back with what it stored, a few times; then the
// app ends through the fatal path.
TEST_F(Attack, AKilledWebProcessBringsThePageBackAFewTimes) {
  eval("store", "localStorage.setItem('queued-tick', 'tick-1'); true");
  // The page stands on its second history entry, as a router leaves it; it comes back there
  // with nothing ahead of it (a page's Forward is off).
  const json entries =
      eval("route", "history.pushState({ idx: 1 }, '', '/second'); history.length");
  const json where = json({{"length", entries}, {"idx", 1}, {"path", "/second"}});
  const char* here =
      "({ length: history.length, idx: history.state && history.state.idx, "
      "path: location.pathname })";
  auto web_process = [&] {
    return sh("pgrep -P " + std::to_string(app_->process().pid()) + " -f WebKitWebProcess");
  };
  auto readies = [&] {
    return server_.count([](const json& j) { return j.value("kind", "") == "ready"; });
  };
  for (int kill = 1; kill <= 3; ++kill) {
    std::string pid = web_process();
    ASSERT_FALSE(pid.empty()) << "no web process";
    sh("kill -9 " + pid);
    EXPECT_TRUE(eventually(
        [&] {
          Process tell(home_, {"report", server_.url()});
          tell.wait();
          return readies() >= size_t(kill) + 1;
        },
        60s))
        << "the page did not come back after kill " << kill;
    EXPECT_EQ(eval("where-" + std::to_string(kill), here), where);
  }
  EXPECT_EQ(eval("stored", "localStorage.getItem('queued-tick')"), "tick-1");
  expect_app_answers();
  sh("kill -9 " + web_process());
  EXPECT_EQ(app_->process().wait(30s), 101);
  EXPECT_NE(err().find("the page's web process ended 4 times within 60 s"), std::string::npos)
      << err();
}

}  // namespace
