/*
 * Puts together a shell from the real GTK platform, the bridge and a service of test commands,
 * runs it to its end and returns the outcome with the page's report. The loop runs on the calling
 * thread while a watchdog thread limits its time. Page calls land in TestService, whose "report"
 * command stores the result and ends the loop. The line-driven variant adds a reader thread that
 * posts jobs to the main thread, and the page's "result" calls become output lines. Service and
 * bridge keep references to the options, which must outlive the run.
 */
#include "test_shell.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge/args.h"
#include "bridge/ipc_request.h"
#include "bridge/protocol.h"
#include "core/assets.h"
#include "core/context.h"
#include "main/native_handoffs.h"
#include "main/shell_main.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "update/update_service.h"
#include "window/window_services.h"

namespace tovemark {
const AssetTable& bridge_test_page();
}

namespace tovemark::bridge::testing {

namespace {

// Raised by TestBridge's message wrapper and read by "posted_count". It belongs to the process and
// is not reset, so a second run in one process goes on counting from the first.
std::atomic<int> posted_messages{0};

// Byte 0 is 7, byte 1 is 38 and byte 9 is 286 & 0xff = 30.
std::uint8_t pattern(size_t i) { return static_cast<std::uint8_t>((i * 31 + 7) & 0xff); }

// The first `size` bytes of the pattern. It repeats every 256 bytes, so they are copied from a
// block made once, as the benchmark's bare echo copies its prepared bytes: what the bridge adds
// to an answer is then not hidden behind the making of its bytes.
Bytes pattern_bytes(size_t size) {
  static const std::vector<std::uint8_t> block = [] {
    std::vector<std::uint8_t> out(65536);
    for (size_t i = 0; i < out.size(); ++i) out[i] = pattern(i);
    return out;
  }();
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    // The block's length is a multiple of 256, so each copy starts where the pattern does. A size
    // of 100000 takes 65536 bytes and then 34464; a size of 0 copies nothing.
    size_t n = std::min(block.size(), size - out.size());
    out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return out;
}

class TestService : public tovemark::Service {
 public:
  TestService(ShellBridge& bridge, Json* report, const TestShellOptions& options)
      : Service("test"), options_(options) {
    auto sync = [this](const char* name, Handler run) {
      add_command(name, Mode::kSync, std::move(run));
    };
    // A call without a JSON body yields an empty object, so the value() lookups fall back to their
    // defaults.
    auto args = [](const Invoke& inv) { return inv.json() ? *inv.json() : Json::object(); };
    sync("echo", [args](Invoke& inv) { return Answer::ok(args(inv).value("value", Json())); });
    sync("header", [](Invoke& inv) {
      const std::string* value = platform::find_header(inv.headers, "X-Thing");
      return Answer::ok(value ? Json(*value) : Json());
    });
    sync("ping", [](Invoke&) { return Answer::ok(); });
    sync("upload", [](Invoke& inv) {
      const Bytes* bytes = inv.bytes();
      if (!bytes) return Answer::error("expected bytes");
      std::uint32_t sum = 0;
      // Reducing at each step keeps the sum below 65521, so adding a byte cannot overflow. Bytes
      // 7, 38 and 69 give 114, and an empty upload gives 0.
      for (auto b : *bytes) sum = (sum + b) % 65521;
      return Answer::ok(Json{{"length", bytes->size()}, {"sum", sum}});
    });
    add_command("download", Mode::kAsync, [args](Invoke& inv) {
      return Answer::raw(pattern_bytes(args(inv).value("size", size_t(0))));
    });
    sync("emit_native", [this, &bridge, args](Invoke& inv) {
      std::string encoded = args(inv).value("payload", Json()).dump();
      // These scripts are only counted, for the answer; the delivery itself is the emit below. The
      // page can compare the count with the number of its listeners.
      size_t scripts = bridge.core().delivery_scripts(std::nullopt, "test-event", encoded).size();
      EmissionRecord record{"test-event", Json("test-event").dump(), encoded};
      if (Status st = app_->bridge().emit(*app_, record, std::nullopt); !st)
        return Answer::error(st.error());
      return Answer::ok(scripts);
    });
    add_command("stream", Mode::kAsync, [this, args](Invoke& inv) {
      Channel ch = app_->bridge().channel(inv.webview, channel_id_arg(inv, "onEvent"));
      int count = args(inv).value("count", 0);
      // A count of 3 sends index 0, 1 and 2 before the command's own answer; zero or less sends
      // none.
      for (int i = 0; i < count; ++i) ch.send(Json{{"index", i}});
      return Answer::ok();
    });
    add_command("slow", Mode::kAsync, [this](Invoke&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));  // stands for long work
      // Raised after the wait, so "slow_done" counts finished runs, not started ones. It is atomic
      // because the command is asynchronous while its reader is synchronous.
      ++slow_done_;
      return Answer::ok();
    });
    sync("slow_done", [this](Invoke&) { return Answer::ok(slow_done_.load()); });
    sync("posted_count", [](Invoke&) { return Answer::ok(posted_messages.load()); });
    sync("answer_scripts", [args](Invoke& inv) {
      auto scripts = callback_scripts(args(inv).value("id", 0u), args(inv).value("value", Json()));
      if (!scripts) return Answer::error("no scripts");
      return Answer::ok(Json{{"call", scripts->call}, {"fallback", scripts->fallback}});
    });
    sync("probe", [this](Invoke&) { return ++probes_, Answer::ok(); });
    sync("probe_count", [this](Invoke&) { return Answer::ok(probes_); });
    sync("hit", [this](Invoke&) { return Answer::ok(++hits_); });
    sync("hits", [this](Invoke&) { return Answer::ok(hits_); });
    sync("result", [this, args](Invoke& inv) {
      if (options_.on_result) options_.on_result(*app_, args(inv));
      return Answer::ok();
    });
    sync("report", [this, report, args](Invoke& inv) {
      *report = args(inv).value("results", Json());
      // The report is stored before the loop is told to end, since run_test_shell returns it once
      // the loop is over. A call without "results" stores null.
      app_->exit(0);
      return Answer::ok();
    });
  }
  Status init(App& app, const Json&) override {
    // The handlers use app_ without a check, so this has to run before the first command.
    app_ = &app;
    return Status::ok();
  }
  void on_ready(App& app) override {
    if (options_.on_ready) options_.on_ready(app);
  }

 private:
  const TestShellOptions& options_;
  App* app_ = nullptr;
  int probes_ = 0;
  int hits_ = 0;
  std::atomic<int> slow_done_{0};
};

// Writes every request and posted message to standard error.
void trace(platform::WebViewOptions& web) {
  for (auto& [name, handler] : web.schemes) {
    // A copy, because the wrapper is stored in the very slot it was read from; through a reference
    // it would call itself.
    auto inner = handler;
    handler = [inner, scheme = name](platform::SchemeRequest req,
                                     std::shared_ptr<platform::SchemeResponder> out) {
      std::fprintf(stderr, "[%s] %s %s\n", scheme.c_str(), req.method.c_str(), req.uri.c_str());
      inner(std::move(req), std::move(out));
    };
  }
  auto inner = web.ipc_message;
  web.ipc_message = [inner](std::string text, std::string url) {
    std::fprintf(stderr, "[message] %s from %s\n", text.substr(0, 200).c_str(), url.c_str());
    inner(std::move(text), std::move(url));
  };
}

class TestBridge : public ShellBridge {
 public:
  TestBridge(AccessList acl, const TestShellOptions& options)
      : ShellBridge(std::move(acl)), options_(options) {}
  void prepare_webview(App& app, const std::string& window_label,
                       platform::WebViewOptions& web) override {
    // The base class goes first, as the wrappers below need the handlers it installs. Each later
    // wrapper sits outside the earlier ones: a message that adjust_webview's wrapper answers
    // itself never reaches the counter, while the trace sees it.
    ShellBridge::prepare_webview(app, window_label, web);
    // Counts posted messages the bridge script sends (probes from other frames included).
    auto inner = web.ipc_message;
    web.ipc_message = [inner](std::string text, std::string url) {
      if (text.find("plugin:test|slow") != std::string::npos) ++posted_messages;
      inner(std::move(text), std::move(url));
    };
    if (options_.adjust_webview) options_.adjust_webview(app, *this, web);
    if (std::getenv("BRIDGE_TEST_TRACE")) trace(web);
  }

 private:
  const TestShellOptions& options_;
};

}  // namespace

TestShellResult run_test_shell(const TestShellOptions& options) {
  TestShellResult result;
  auto built = build_context(options.assets ? *options.assets : bridge_test_page());
  if (!built) {
    result.outcome.fatal = built.error();
    return result;
  }
  // A copy, so the page address and updater settings changed below stay within this run.
  auto context = std::make_shared<Context>(**built);
  for (auto& w : context->config.windows) w.url = options.page;

  AccessList acl = AccessList::compiled_in();
  // A command added to TestService needs its name here as well. "nothing" is granted with no
  // command of that name in the service.
  for (const char* c : {"echo", "ping", "upload", "download", "emit_native", "stream", "probe",
                        "probe_count", "hit", "hits", "report", "result", "nothing", "slow",
                        "posted_count", "slow_done", "header", "answer_scripts"})
    acl.allow(std::string("plugin:test|") + c, Grant{true, "", {"main"}, {}, std::nullopt});

  auto platform = platform::make_gtk_platform();
  auto bridge = std::make_unique<TestBridge>(std::move(acl), options);
  // Taken before the pointer moves into the builder; the bridge object itself stays where it is.
  TestBridge& test_bridge = *bridge;
  Builder builder(std::move(bridge), window::make_main_window_factory());
  if (options.program_services) {
    // No request leaves the machine: the updater's endpoint is on loopback.
    Json& updater = context->config.services["updater"];
    updater["endpoints"] = Json::array({"https://127.0.0.1:1/api/update/tovemark/latest.json"});
    // Runs after the loopback endpoint is set, so "endpoints" given by the caller win.
    for (const auto& [key, value] : options.updater_config.items()) updater[key] = value;
    ServiceFactory make_updater = default_shell_parts().services.updater;
    if (options.updater_ca_file)
      make_updater = [ca = *options.updater_ca_file] {
        return update::make_update_service({.transport = {}, .extra_ca_file = ca});
      };
    register_services(builder, default_shell_parts().services);
    builder.commands(app_commands);
    builder.setup([make_updater](App& app) { return setup_app(app, make_updater); });
  }
  builder.service(std::make_unique<TestService>(test_bridge, &result.report, options));

  // Ends a run whose page never reports.
  std::mutex lock;
  std::condition_variable cv;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock g(lock);
    // The predicate is checked before waiting too, so a run that ends before this thread gets here
    // is not missed. Only a time-out with finished still false quits the loop, with code 2.
    if (!cv.wait_for(g, std::chrono::seconds(options.timeout_seconds), [&] { return finished; }))
      platform->quit(2);
  });
  result.outcome = builder.run(*platform, context);
  {
    std::lock_guard g(lock);
    finished = true;
  }
  cv.notify_all();
  // The watchdog uses the platform and these locals, so it must end before any of them goes.
  watchdog.join();
  // A command still under way uses the app and the platform: both stay for the process.
  if (result.outcome.busy) (void)platform.release();
  return result;
}

namespace {
// Keeps an answer's text and its newline together when several threads answer.
std::mutex answer_lock;
}  // namespace

void answer_line(const Json& line) {
  std::lock_guard g(answer_lock);
  // No indent and escaped line breaks keep an answer on one line. Invalid UTF-8 is replaced, where
  // the default handler would throw.
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  // Standard output to a pipe is block-buffered, so without this a driver could wait for an answer
  // still in the buffer.
  std::fflush(stdout);
}

int run_line_driven_shell(TestShellOptions options, const char* name,
                          std::function<void(App&, const Json&)> run_job) {
  // Both hooks are overwritten, so a caller's own on_result or on_ready is lost.
  options.on_result = [](App&, const Json& result) { answer_line(result); };
  options.on_ready = [run_job](App& app) {
    // Detached because getline can block for as long as the driver keeps the input open, and a
    // join would hold up the shell's end.
    std::thread([&app, run_job] {
      std::string line;
      while (std::getline(std::cin, line)) {
        Json job = Json::parse(line, nullptr, false);
        // A line that is not JSON is skipped and gets no answer.
        if (job.is_discarded()) continue;
        app.post_to_main([&app, job, run_job] { run_job(app, job); });
      }
      app.exit(0);
    }).detach();
  };
  auto run = run_test_shell(options);
  if (run.outcome.fatal) std::fprintf(stderr, "%s: %s\n", name, run.outcome.fatal->c_str());
  if (run.outcome.busy) {
    // As the shell does: no destructor runs under a command still under way.
    std::fflush(nullptr);
    std::_Exit(run.outcome.exit_code);
  }
  return run.outcome.exit_code;
}

}  // namespace tovemark::bridge::testing
