// Crash reporting of the real shell: the crash test app against a stand-in endpoint.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "core/json.h"
#include "crash/envelope.h"
#include "crash/testing/minidump_reader.h"
#include "endpoint.h"
#include "platform/crash.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using tovemark::Json;
using tovemark::crash::Envelope;
using tovemark::crash::ItemKind;

// The user part of the DSN that start() hands to the app; the crash test also checks that it does
// not show up in the app's error output.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

// Polls every 20 ms and asks once more after the limit, so a condition that comes true during the
// last sleep still counts. The condition runs many times and must bear repeating.
bool eventually(const std::function<bool()>& f, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return f();
}

// A missing file reads as an empty string, so logs can be polled before the app has created them.
// Reading to the end instead of asking for the size also suits /proc files, which report a size of
// 0.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns what the command prints, or an empty string if it cannot be started. The exit status is
// dropped, so callers judge by the text.
std::string sh(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p) ::pclose(p);
  return out;
}

// One run of the crash test app with its own temporary folder and endpoint. The folder is the
// app's TMPDIR, so its logs, its companion's folder and any dumps can be looked for there. The
// destructor kills an app that still runs, gives the companion up to 10 s to leave, then deletes
// the folder.
struct AppRun {
  fs::path temp;
  crash_test::Endpoint endpoint;
  pid_t pid = -1;
  int status = 0;

  explicit AppRun(std::string temp_name = "") {
    char tmpl[] = "/tmp/ce-XXXXXX";
    temp = ::mkdtemp(tmpl);
    if (!temp_name.empty()) {
      temp /= temp_name;
      fs::create_directories(temp);
    }
  }
  ~AppRun() {
    if (pid > 0 && !ended()) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    // The companion leaves with its client; its private folder goes with it.
    eventually([&] { return companion_gone(); }, 10s);
    std::error_code ec;
    // Cuts the path back to the 14 characters of the mkdtemp folder, so a folder added below it
    // through temp_name goes too.
    fs::remove_all(temp.string().substr(0, std::string("/tmp/ce-XXXXXX").size()), ec);
  }

  void start(const std::string& trigger, std::vector<std::string> extra_env = {},
             std::vector<std::string> args = {}) {
    fs::create_directories(temp / "run");
    std::vector<std::string> env = {"TOVEMARK_TEST_DSN=http://" + std::string(kKey) +
                                        "@127.0.0.1:" + std::to_string(endpoint.port()) +
                                        "/1234567890123456",
                                    "TOVEMARK_TEST_CRASH=" + trigger, "TMPDIR=" + temp.string(),
                                    "XDG_RUNTIME_DIR=" + (temp / "run").string()};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    pid = ::fork();
    if (pid == 0) {
      // putenv keeps the pointer instead of copying, which holds here because env lives until
      // execv. A later entry replaces an earlier one of the same name, so extra_env can override
      // the settings above.
      for (auto& e : env) ::putenv(e.data());
      int out = ::open((temp / "out.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = ::open((temp / "err.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1), ::dup2(err, 2);
      std::vector<char*> argv{const_cast<char*>(TOVEMARK_CRASH_TEST_APP)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  bool ended() {
    if (pid <= 0) return true;
    // Returns 0 while the app runs. Once it is reaped, pid becomes -1 and status keeps the result,
    // so later calls neither wait again nor let the destructor signal a process id that may have
    // been reused.
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) pid = -1;
    return pid <= 0;
  }
  bool wait_end(std::chrono::milliseconds limit = 60s) {
    return eventually([&] { return ended(); }, limit);
  }
  bool companion_gone() {
    std::error_code ec;
    // The companion counts as present while a folder whose name starts with "tovemark-" is left.
    // The "run" folder does not match, and a folder that cannot be opened reads as gone.
    for (const auto& e : fs::directory_iterator(temp, ec))
      if (e.path().filename().string().rfind("tovemark-", 0) == 0) return false;
    return true;
  }
  std::string out() { return slurp(temp / "out.log"); }
  std::string err() { return slurp(temp / "err.log"); }
  // Parses all bodies received so far on each call. A body that does not parse fails the test but
  // is left out, so the others can still be checked.
  std::vector<Envelope> envelopes() {
    std::vector<Envelope> out;
    for (const auto& b : endpoint.bodies()) {
      auto e = tovemark::crash::parse_envelope(b);
      EXPECT_TRUE(e) << b.substr(0, 200);
      if (e) out.push_back(*e);
    }
    return out;
  }
  bool no_dumps_left() {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(temp, ec))
      if (e.path().extension() == ".dmp") return false;
    return true;
  }
};

// The event is an envelope's first item; a minidump, if there is one, follows it.
Json event_of(const Envelope& e) { return Json::parse(e.items.at(0).payload); }

TEST(CrashReporting, ASegfaultAndAnAbortEachYieldOneFatalReportWithAMinidump) {
  struct Case {
    const char* trigger;
    int signal;
    const char* frame;  // in the crashing thread's back trace
    bool top;           // ... as its top frame
    const char* companion = "";
  };
  for (const Case& c : {Case{"segv", SIGSEGV, "crash_test_segfault", true},
                        Case{"abort", SIGABRT, "crash_test_abort", false},
                        // a worker thread's stack overflow: its handler runs on a stack of its own
                        Case{"worker-overflow", SIGSEGV, "crash_test_overflow", true},
                        // a companion that serves only 4 s after it started
                        Case{"segv", SIGSEGV, "crash_test_segfault", true, "slow"}}) {
    SCOPED_TRACE(std::string(c.trigger) + " " + c.companion);
    AppRun run;
    run.start(c.trigger, {std::string("TOVEMARK_TEST_COMPANION=") + c.companion});
    ASSERT_TRUE(run.wait_end()) << run.err();
    // The app must die by the signal itself, not exit with a code of its own, so whoever started
    // it still sees the real cause.
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == c.signal)
        << run.status << run.err();
    ASSERT_TRUE(run.endpoint.wait_for(1, 30s)) << run.err();
    // The envelopes are counted only after the companion has left, when it can no longer send a
    // second report.
    ASSERT_TRUE(eventually([&] { return run.companion_gone(); }, 15s));
    auto envelopes = run.envelopes();
    ASSERT_EQ(envelopes.size(), 1u);
    const Envelope& e = envelopes[0];
    ASSERT_EQ(e.items.size(), 2u);
    Json event = event_of(e);
    EXPECT_EQ(event["level"], "fatal");
    EXPECT_EQ(event["platform"], "native");
    EXPECT_FALSE(event.contains("extra") && event["extra"].contains("event.process"))
        << event["extra"];
    const auto& dump = e.items[1];
    EXPECT_EQ(dump.kind, ItemKind::kAttachment);
    EXPECT_EQ(dump.attachment_type, "event.minidump");
    EXPECT_TRUE(std::regex_match(
        dump.filename,
        std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.dmp")))
        << dump.filename;
    // MDMP is the signature that opens a minidump file.
    ASSERT_EQ(dump.payload.compare(0, 4, "MDMP"), 0);
    auto view = tovemark::crash::testing::read_dump(dump.payload);
    ASSERT_TRUE(view);
    EXPECT_NE(std::find(view->module_names.begin(), view->module_names.end(),
                        fs::canonical(TOVEMARK_CRASH_TEST_APP).string()),
              view->module_names.end());
    // On Linux the exception code is the signal number, such as 11 for SIGSEGV or 6 for SIGABRT.
    EXPECT_EQ(view->exception_code, uint32_t(c.signal));
    // Has to come before read.dmp is written below, which lies in the same folder and would be
    // found.
    EXPECT_TRUE(run.no_dumps_left());
    EXPECT_EQ(run.err().find(kKey), std::string::npos);

    // An independent reader: lldb lists every thread and unwinds the crashing one.
    fs::path file = run.temp / "read.dmp";
    // The temporary stream closes at the end of this statement, so the dump is complete on disk
    // before lldb opens it.
    std::ofstream(file, std::ios::binary) << dump.payload;
    std::string threads =
        sh("timeout 120 lldb --batch --core " + file.string() + " -o 'thread list' 2>&1");
    size_t listed = 0;
    // Stepping on by one after a match keeps find from returning the same place again.
    for (size_t at = 0; (at = threads.find("thread #", at)) != std::string::npos; ++at) ++listed;
    EXPECT_EQ(listed, view->thread_ids.size()) << threads;
    std::string bt = sh("timeout 120 lldb --batch --core " + file.string() + " -o 'bt 8' 2>&1");
    // The abort case is only looked for within the first eight frames, since the C library's own
    // abort frames lie above the function that called it.
    EXPECT_NE(bt.find(c.frame), std::string::npos) << bt;
    if (c.top) {
      std::smatch m;
      ASSERT_TRUE(std::regex_search(bt, m, std::regex("frame #0: [^\n]*"))) << bt;
      EXPECT_NE(m.str().find(c.frame), std::string::npos) << bt;
    }
    fs::remove(file);
  }
}

TEST(CrashReporting, AFatalErrorInAWorkerExits101AfterOneReport) {
  struct Case {
    const char* trigger;
    const char* message;
  };
  for (const Case& c : {Case{"worker-fatal", "a worker failed on purpose"},
                        Case{"worker-throw", "uncaught exception: a worker threw on purpose"}}) {
    SCOPED_TRACE(c.trigger);
    AppRun run;
    run.start(c.trigger);
    ASSERT_TRUE(run.wait_end()) << run.err();
    // Here the process ends by an ordinary exit with code 101, unlike the signal deaths of the
    // test above.
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 101) << run.status << run.err();
    ASSERT_TRUE(eventually([&] { return run.companion_gone(); }, 15s));
    auto envelopes = run.envelopes();
    ASSERT_EQ(envelopes.size(), 1u) << run.err();
    Json ex = event_of(envelopes[0])["exception"]["values"][0];
    EXPECT_EQ(ex["type"], "panic");
    EXPECT_EQ(ex["value"], c.message);
    // A lone item means the event came without a minidump.
    EXPECT_EQ(envelopes[0].items.size(), 1u);
    EXPECT_NE(run.err().find(c.message), std::string::npos) << run.err();
  }
}

TEST(CrashReporting, AnErrorThrownInThePageReachesTheEndpointAsOneEvent) {
  AppRun run;
  run.start("page-error");
  // Counts the envelopes that carry the page's message, so other events sent in the same run do
  // not disturb the result.
  auto marked = [&] {
    size_t n = 0;
    for (const auto& e : run.envelopes())
      if (e.items.at(0).payload.find("thrown by the crash test page") != std::string::npos) ++n;
    return n;
  };
  ASSERT_TRUE(eventually([&] { return marked() > 0; }, 60s)) << run.err();
  ::kill(run.pid, SIGTERM);
  ASSERT_TRUE(run.wait_end());
  // Counted again after the app has ended, so a duplicate sent during shutdown would be noticed.
  EXPECT_EQ(marked(), 1u);
  for (const auto& e : run.envelopes()) {
    Json event = event_of(e);
    if (e.items[0].payload.find("thrown by the crash test page") == std::string::npos) continue;
    EXPECT_EQ(event["platform"], "javascript");
    EXPECT_EQ(event["release"].is_string(), true);
    EXPECT_EQ(event["sdk"]["name"], "tovemark.native");
  }
}

TEST(CrashReporting, WithoutACompanionTheAppStillStarts) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::string temp;
  };
  // The second case makes TMPDIR 14 + 1 + 40 = 55 characters long before the companion's folder
  // and socket name are added; a Unix socket path has room for 108 bytes on Linux.
  const Case cases[] = {
      {"a companion that never answers", {"TOVEMARK_TEST_COMPANION=silent"}, ""},
      {"a socket path over the limit", {}, std::string(40, 't')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppRun run(c.temp);
    auto start = std::chrono::steady_clock::now();
    run.start("none", c.env);
    ASSERT_TRUE(
        eventually([&] { return run.out().find("crash-test: ready") != std::string::npos; }, 30s))
        << run.err();
    // Tighter than the 30 s wait above: an app that gets ready only after a long wait for its
    // companion fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_FALSE(run.ended());
  }
}

// The companion is the same executable, but only the process that opens the window loads the
// windowing libraries.
TEST(CrashReporting, TheCompanionMapsNoWindowingLibrary) {
  AppRun run;
  run.start("none");
  ASSERT_TRUE(
      eventually([&] { return run.out().find("crash-test: ready") != std::string::npos; }, 30s))
      << run.err();
  // The name may itself hold spaces or brackets, so the search starts from the last one. In "42 (a
  // b) S 7 1" the parent's id stands four characters after that bracket, giving 7. A process that
  // has ended reads as empty and gives -1.
  auto parent_of = [](const fs::path& proc) {
    std::string stat = slurp(proc / "stat");  // "pid (name) state ppid ..."
    auto close = stat.rfind(')');
    return close == std::string::npos ? -1 : std::atoi(stat.c_str() + close + 4);
  };
  std::string companion;
  for (const auto& e : fs::directory_iterator("/proc"))
    if (slurp(e.path() / "cmdline").find("--crash-reporter-server=") != std::string::npos &&
        parent_of(e.path()) == run.pid)
      companion = e.path().filename().string();
  ASSERT_FALSE(companion.empty()) << "no companion of " << run.pid;
  // The app's own map must show each library, or its absence from the companion's map would prove
  // nothing.
  const std::string app_maps = slurp("/proc/" + std::to_string(run.pid) + "/maps");
  const std::string companion_maps = slurp("/proc/" + companion + "/maps");
  for (const char* library : {"libgtk-3.so", "libwebkit2gtk-4.1.so", "libjavascriptcoregtk"}) {
    SCOPED_TRACE(library);
    EXPECT_NE(app_maps.find(library), std::string::npos);
    EXPECT_EQ(companion_maps.find(library), std::string::npos);
  }
}

TEST(CrashReporting, TheCompanionRefusesAClientThatIsNotItsParent) {
  // The app is never started here; the object lends its temporary folder, and its destructor waits
  // for the companion below to leave.
  AppRun run;
  fs::path folder = run.temp / "tovemark-foreign";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_all);
  fs::path socket = folder / "temp-socket-x";
  // The companion's parent is a shell that stays; this test process is a stranger to it.
  pid_t parent = ::fork();
  if (parent == 0) {
    // The trailing exit keeps the shell as a process of its own. A shell given a single command
    // may replace itself with it, and the companion would then be a child of this test, the very
    // client it has to refuse.
    std::string cmd = std::string("'") + TOVEMARK_CRASH_TEST_APP +
                      "' --crash-reporter-server=" + socket.string() + " >/dev/null 2>&1; exit 0";
    ::execl("/bin/sh", "sh", "-c", cmd.c_str(), nullptr);
    ::_exit(127);
  }
  ASSERT_TRUE(eventually([&] { return fs::exists(socket); }, 20s));
  auto s = tovemark::platform::connect_local(socket);
  ASSERT_TRUE(s) << s.error();
  uint32_t ping[2] = {2, 0}, answer[2];
  s->send_all(ping, 8, 2s);
  EXPECT_FALSE(s->receive_all(answer, 8, 5s));  // hung up on, no answer
  ::kill(parent, SIGKILL);
  ::waitpid(parent, nullptr, 0);
}

}  // namespace
