// The desktop services of the real executable under Xvfb with a window manager: links the
// page's script or the page itself hands to the system's handler, the clipboard as other
// programs read it (xclip), and the process's exit and restart. The system's handler for
// web, mail and phone links is a recording stand-in (a desktop entry of the test's home), so
// no browser ever starts.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app_harness.h"

namespace {

using namespace window_xtest;

// A home whose default handler of http, https, mailto and tel links appends each link it is
// given to `opened()`, one line per launch.
class OpenerHome : public Home {
 public:
  OpenerHome() {
    fs::path recorder = root() / "record-open.sh";
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened().string()
                            << "'\n";
    fs::permissions(recorder, fs::perms::owner_all);
    fs::create_directories(root() / "data/applications");
    std::ofstream(root() / "data/applications/tovemark-test-opener.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << recorder.string()
        << " %u\nNoDisplay=true\n";
    std::ofstream list(root() / "config/mimeapps.list");
    list << "[Default Applications]\n";
    for (const char* scheme : {"http", "https", "mailto", "tel"})
      list << "x-scheme-handler/" << scheme << "=tovemark-test-opener.desktop\n";
  }
  fs::path opened() const { return root() / "opened.txt"; }
  std::vector<std::string> opened_links() const {
    std::ifstream in(opened());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

// Runs `script` in the page through a later launch; its value (a promise is awaited).
json eval(const Home& home, ReportServer& server, const std::string& name,
          const std::string& script) {
  Process p(home, {"eval", name, script});
  EXPECT_EQ(p.wait(), 0);
  auto r = server.find(
      [&](const json& e) { return e.value("kind", "") == "eval" && e.value("name", "") == name; });
  EXPECT_TRUE(r) << "no value for " << name;
  return r.value_or(json::object());
}

TEST(Links, AClickOnALinkThatOpensANewWindowGoesToTheSystemHandler) {
  OpenerHome home;
  ReportServer server;
  App app(home, server);
  struct Case {
    std::string href, target;
    bool stop_propagation;
    bool opened;
  };
  // Links on loopback only: a link the web view kept would never reach another host.
  const std::vector<Case> cases = {
      {"https://127.0.0.1:9/no-target", "", false, false},
      {"https://127.0.0.1:9/self", "_self", false, false},
      {"ftp://127.0.0.1:9/file", "_blank", false, false},
      {"javascript:void 0", "_blank", false, false},
      {"https://127.0.0.1:9/stopped", "_blank", true, false},
      {"mailto:support@example.invalid?subject=Hi", "_blank", false, true},
      {"https://127.0.0.1:9/a?b=c", "_blank", false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string name = "case" + std::to_string(n++);
    // A link over the whole page with a span inside it; the click lands on the span. A
    // listener on the window sees whether the link script took the click, and keeps the
    // web view where it is either way.
    std::string setup =
        "(() => { document.getElementById('probe')?.remove();"
        "const a = document.createElement('a'); a.id = 'probe';"
        "a.href = " +
        json(c.href).dump() + ";" +
        (c.target.empty() ? "" : "a.target = " + json(c.target).dump() + ";") +
        "a.style = 'position:fixed;inset:0;display:block;z-index:9';"
        "const s = document.createElement('span'); s.textContent = 'link';"
        "s.style = 'display:block;width:100%;height:100%'; a.appendChild(s);" +
        (c.stop_propagation ? "a.addEventListener('click', (e) => { e.stopPropagation();"
                              "e.preventDefault(); window.__clicked({ stopped: true }); });"
                            : "") +
        "document.body.appendChild(a);"
        "window.__click = new Promise((done) => { window.__clicked = done;"
        "window.addEventListener('click', (e) => { const p = e.defaultPrevented;"
        "e.preventDefault(); done({ prevented: p, on: e.target.tagName }); },"
        "{ once: true }); });"
        "return 'ready'; })()";
    ASSERT_EQ(eval(home, server, name + "-setup", setup)["value"], "ready");
    sh("xdotool mousemove --window " + app.window() + " 600 400 click 1");
    json clicked = eval(home, server, name, "window.__click")["value"];
    if (c.stop_propagation) {
      EXPECT_EQ(clicked, (json{{"stopped", true}}));
      continue;
    }
    EXPECT_EQ(clicked["on"], "SPAN") << c.href;
    EXPECT_EQ(clicked["prevented"], c.opened) << c.href << " " << c.target;
  }
  // The last case opens: once the handler has it, every earlier launch would have landed.
  EXPECT_TRUE(eventually([&] { return home.opened_links().size() >= 2; }, 15s));
  EXPECT_EQ(home.opened_links(), (std::vector<std::string>{
                                     "mailto:support@example.invalid?subject=Hi",
                                     "https://127.0.0.1:9/a?b=c",
                                 }));
  EXPECT_EQ(eval(home, server, "where", "location.href")["value"], "app://localhost/");
}

TEST(Links, OpenHandsWebAndMailLinksUnchangedToTheSystemHandler) {
  OpenerHome home;
  ReportServer server;
  App app(home, server);
  struct Case {
    json args;
    bool ok;
    json value;
  };
  const std::vector<Case> cases = {
      {{{"path", "file:///etc/passwd"}},
       false,
       "Scoped shell IO error: only http, https, mailto and tel links are opened"},
      {{{"path", "https://127.0.0.1:9/"}, {"with", "firefox"}},
       false,
       "Scoped shell IO error: opening with a chosen program is not allowed"},
      {{{"path", "https://127.0.0.1:9/"}, {"with", "sh"}}, false, nullptr},  // argument error
      {{{"path", "mailto://support@example.invalid"}}, true, nullptr},
      {{{"path", "tel:+15550100"}}, true, nullptr},
      {{{"path", "https://127.0.0.1:9/sign-in?state=a%20b&x=1"}}, true, nullptr},
  };
  for (const auto& c : cases) {
    json a = app.invoke("plugin:shell|open", c.args);
    EXPECT_EQ(a.value("ok", !c.ok), c.ok) << c.args.dump() << " " << a.dump();
    if (c.value.is_string()) {
      EXPECT_EQ(a["value"], c.value);
    }
    if (c.ok) {
      EXPECT_TRUE(a["value"].is_null()) << a.dump();
    }
    if (!c.ok && c.value.is_null())
      EXPECT_NE(a["value"].get<std::string>().find("unknown variant `sh`"), std::string::npos);
  }
  EXPECT_TRUE(eventually([&] { return home.opened_links().size() >= 3; }, 15s));
  auto opened = home.opened_links();
  std::sort(opened.begin(), opened.end());  // three launches race each other
  EXPECT_EQ(opened, (std::vector<std::string>{
                        "https://127.0.0.1:9/sign-in?state=a%20b&x=1",
                        "mailto://support@example.invalid",
                        "tel:+15550100",
                    }));
}

// Whether `pid` runs (a zombie has ended).
bool running(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// What another program reads from the clipboard (as UTF-8), or nothing when it has no text.
std::optional<std::string> clipboard() {
  FILE* p = ::popen("xclip -selection clipboard -o -target UTF8_STRING 2>/dev/null", "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  if (::pclose(p) != 0) return std::nullopt;
  return out;
}

TEST(Clipboard, WriteTextTakesTheClipboardFromAnotherProgram) {
  Home home;
  ReportServer server;
  App app(home, server);
  // Another program owns the clipboard and serves it until someone takes it over.
  sh("printf 'held by xclip' | xclip -selection clipboard -i -quiet >/dev/null 2>&1 & echo $! > " +
     (home.root() / "xclip.pid").string());
  ASSERT_TRUE(
      eventually([] { return clipboard() == std::optional<std::string>("held by xclip"); }));
  pid_t holder = 0;
  std::ifstream(home.root() / "xclip.pid") >> holder;
  ASSERT_GT(holder, 0);

  for (const std::string text : {"Grüße, 日本語, 🎉 and a \"quote\"", "", "plain"}) {
    json a = app.invoke("plugin:clipboard-manager|write_text", {{"text", text}, {"label", "x"}});
    EXPECT_EQ(a["ok"], true) << a.dump();
    EXPECT_TRUE(a["value"].is_null()) << a.dump();
    EXPECT_TRUE(eventually([&] { return clipboard() == text; }))
        << "clipboard: " << clipboard().value_or("(none)") << ", wanted: " << text;
  }
  // The other program lost the clipboard to us and ended.
  EXPECT_TRUE(eventually([&] { return !running(holder); }));
  if (running(holder)) ::kill(holder, SIGTERM);
  json missing = app.invoke("plugin:clipboard-manager|write_text", json::object());
  EXPECT_EQ(missing["ok"], false);
  EXPECT_EQ(clipboard(), "plain") << "a refused call leaves the clipboard alone";
}

json saved_state(const Home& home) {
  std::ifstream in(home.state_file());
  return json::parse(in, nullptr, false);
}

TEST(Process, ExitEndsWithItsCodeAfterTheWindowStateIsSaved) {
  Home home;
  ReportServer server;
  App app(home, server);
  EXPECT_TRUE(place_window(app.window(), {140, 120, 910, 640}));
  json bad = app.invoke("plugin:process|exit", {{"code", "3"}});
  EXPECT_EQ(bad["ok"], false) << bad.dump();
  EXPECT_FALSE(app.process().wait(300ms)) << "a refused exit ends nothing";
  EXPECT_FALSE(fs::exists(home.state_file()));

  app.invoke("plugin:process|exit", {{"code", 3}}, /*answered=*/false);
  EXPECT_EQ(app.process().wait(), 3);
  json saved = saved_state(home);
  ASSERT_TRUE(saved.contains("main")) << saved.dump();
  EXPECT_EQ(saved["main"]["width"], 910.0);
  EXPECT_EQ(saved["main"]["height"], 640.0);
  EXPECT_EQ(saved["main"]["x"], 140);
  EXPECT_EQ(saved["main"]["y"], 120);
}

std::vector<std::string> command_line_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  return args;
}

// Visible windows of the executable (its title), with their process ids.
std::vector<std::pair<std::string, pid_t>> app_windows() {
  std::vector<std::pair<std::string, pid_t>> out;
  std::istringstream ids(sh("xdotool search --onlyvisible --name '^Tovemark$' 2>/dev/null"));
  for (std::string id; std::getline(ids, id);) {
    if (id.empty()) continue;
    std::string pid = sh("xdotool getwindowpid " + id + " 2>/dev/null");
    if (!pid.empty()) out.emplace_back(id, std::stoi(pid));
  }
  return out;
}

TEST(Process, RestartStartsANewFirstInstanceWithTheSameArgumentsAndSavesNothing) {
  Home home;
  ReportServer server;
  const fs::path cwd = home.root() / "work dir";
  fs::create_directories(cwd);
  const std::vector<std::string> args{"--some-flag", "two words", ""};
  Process first(home, args, cwd);
  std::string window;
  ASSERT_TRUE(eventually([&] { return !(window = visible_window(first.pid())).empty(); }, 60s));
  Process tell(home, {"report", server.url()});
  EXPECT_EQ(tell.wait(), 0);
  ASSERT_TRUE(server.find([](const json& r) { return r.value("kind", "") == "ready"; }));
  EXPECT_TRUE(move_window(window, 150, 130));

  Process restart(home, {"invoke", "plugin:process|restart", "{}"});
  EXPECT_EQ(restart.wait(), 0);
  EXPECT_EQ(first.wait(), 0);
  pid_t next = 0;
  struct Reap {
    pid_t& pid;
    ~Reap() {
      if (pid > 0) ::kill(pid, SIGKILL);
    }
  } reap{next};
  ASSERT_TRUE(eventually(
      [&] {
        for (const auto& [id, pid] : app_windows())
          if (pid != first.pid()) next = pid;
        return next > 0;
      },
      60s))
      << "no new copy showed its window";
  std::vector<std::string> expected{kExe};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(command_line_of(next), expected);
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(next) + "/cwd"), cwd);
  EXPECT_FALSE(fs::exists(home.state_file())) << "a restart saves no window state";

  // The new copy holds the single-instance lock: a later launch hands over to it.
  ReportServer again;
  Process tell_new(home, {"report", again.url()});
  EXPECT_EQ(tell_new.wait(), 0);
  EXPECT_TRUE(again.find([](const json& r) { return r.value("kind", "") == "ready"; }));
}

}  // namespace
