#include "test_shell.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "bridge/args.h"
#include "bridge/protocol.h"
#include "main/assets.h"
#include "main/context.h"
#include "main/native_handoffs.h"
#include "main/shell_main.h"
#include "platform/platform.h"

namespace tovemark {
const AssetTable& bridge_test_page();
}

namespace tovemark::bridge::testing {

namespace {

std::atomic<int> posted_messages{0};

std::uint8_t pattern(size_t i) { return static_cast<std::uint8_t>((i * 31 + 7) & 0xff); }

class TestService : public tovemark::Service {
 public:
  TestService(Json* report, const TestShellOptions& options) : report_(report), options_(options) {}
  std::string name() const override { return "test"; }
  void on_ready(App& app) override {
    if (options_.on_ready) options_.on_ready(app);
  }

  bool handle(App& app, InvokeMessage msg, ResponderPtr r) override {
    const Json* body = std::get_if<Json>(&msg.body);
    const std::string& c = msg.command;
    auto core = [&]() -> bridge::Bridge& { return static_cast<ShellBridge&>(app.bridge()).core(); };
    if (c == "echo") {
      r->resolve(body && body->contains("value") ? (*body)["value"] : Json());
    } else if (c == "header") {
      auto value = platform::header_value(msg.headers, "X-Thing");
      r->resolve(value ? Json(*value) : Json());
    } else if (c == "ping") {
      r->resolve(nullptr);
    } else if (c == "upload") {
      auto* bytes = std::get_if<std::vector<uint8_t>>(&msg.body);
      if (!bytes) return r->reject("expected bytes"), true;
      std::uint32_t sum = 0;
      for (auto b : *bytes) sum = (sum + b) % 65521;
      r->resolve(Json{{"length", bytes->size()}, {"sum", sum}});
    } else if (c == "download") {
      size_t size = body ? body->value("size", size_t(0)) : 0;
      app.spawn([r, size] {
        std::vector<uint8_t> out(size);
        for (size_t i = 0; i < size; ++i) out[i] = pattern(i);
        r->resolve_bytes(std::move(out));
      });
    } else if (c == "emit_native") {
      Json payload = body ? body->value("payload", Json()) : Json();
      std::string encoded = payload.dump();
      size_t scripts = core().delivery_scripts(std::nullopt, "test-event", encoded).size();
      EmissionRecord record{"test-event", Json("test-event").dump(), encoded};
      if (Status st = app.bridge().emit(app, record, std::nullopt); !st) return r->reject(st.error()), true;
      r->resolve(scripts);
    } else if (c == "stream") {
      std::string error;
      auto id = parse_channel_value(body ? body->value("onEvent", Json()) : Json(), &error);
      if (!id) return r->reject(error), true;
      Channel ch = core().channel(msg.webview_label, *id);
      int count = body->value("count", 0);
      app.spawn([ch, count, r] {
        for (int i = 0; i < count; ++i) ch.send(Json{{"index", i}});
        r->resolve(nullptr);
      });
    } else if (c == "slow") {
      app.spawn([r] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        r->resolve(nullptr);
      });
    } else if (c == "posted_count") {
      r->resolve(posted_messages.load());
    } else if (c == "probe") {
      ++probes_;
      r->resolve(nullptr);
    } else if (c == "probe_count") {
      r->resolve(probes_);
    } else if (c == "hit") {
      ++hits_;
      r->resolve(hits_);
    } else if (c == "hits") {
      r->resolve(hits_);
    } else if (c == "result") {
      if (options_.on_result) options_.on_result(app, body ? *body : Json());
      r->resolve(nullptr);
    } else if (c == "report") {
      *report_ = body ? body->value("results", Json()) : Json();
      r->resolve(nullptr);
      app.exit(0);
    } else {
      return false;
    }
    return true;
  }

 private:
  Json* report_;
  const TestShellOptions& options_;
  int probes_ = 0;
  int hits_ = 0;
};

// Writes every request and posted message to standard error.
void trace(platform::WebViewOptions& web) {
  for (auto& [name, handler] : web.schemes) {
    auto inner = handler;
    handler = [inner, scheme = name](platform::SchemeRequest req, std::shared_ptr<platform::SchemeResponder> out) {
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
  auto built = build_context(bridge_test_page());
  if (!built) {
    result.outcome.fatal = built.error();
    return result;
  }
  auto context = std::make_shared<Context>(**built);
  for (auto& w : context->config.windows) w.url = options.page;

  AccessList acl = AccessList::compiled_in();
  for (const char* c : {"echo", "ping", "upload", "download", "emit_native", "stream", "probe",
                        "probe_count", "hit", "hits", "report", "result", "nothing", "slow", "posted_count", "header"})
    acl.allow(std::string("plugin:test|") + c, Grant{true, "", {"main"}, {}, std::nullopt});

  auto platform = platform::make_gtk_platform();
  Builder builder;
  if (options.program_services) {
    register_services(builder, default_shell_parts().services);
    builder.command_handler(handle_app_command);
  }
  builder.service(std::make_unique<TestService>(&result.report, options));
  builder.bridge(std::make_unique<TestBridge>(std::move(acl), options));

  // Ends a run whose page never reports.
  std::mutex lock;
  std::condition_variable cv;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock g(lock);
    if (!cv.wait_for(g, std::chrono::seconds(options.timeout_seconds), [&] { return finished; }))
      platform->quit(2);
  });
  result.outcome = builder.run(*platform, context);
  {
    std::lock_guard g(lock);
    finished = true;
  }
  cv.notify_all();
  watchdog.join();
  return result;
}

}  // namespace tovemark::bridge::testing
