// Median round trips of the bridge in the real shell, each beside a bare echo handler on the
// same transport in the same run (the platform's own floor).
#include <cstdio>

#include "../bench_figure.h"
#include "test_shell.h"

using namespace tovemark;
using namespace tovemark::bridge::testing;

namespace {

platform::SchemeResponse bare(std::string type, std::vector<uint8_t> body) {
  return {200,
          {{"Access-Control-Allow-Origin", "*"}, {"Content-Type", std::move(type)}},
          std::move(body)};
}

const std::vector<uint8_t>& mebibyte() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> out(1 << 20);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>((i * 31 + 7) & 0xff);
    return out;
  }();
  return bytes;
}

}  // namespace

int main() {
  TestShellOptions options;
  options.page = "index.html?bench";
  options.timeout_seconds = 240;
  options.program_services = true;  // the file-system service for the file round trip
  options.adjust_webview = [](App& app, bridge::ShellBridge&, platform::WebViewOptions& web) {
    // The bare echoes carry no invoke key: the bridge's screen would drop them unread.
    for (auto& [name, screen] : web.scheme_screens) {
      if (name != "ipc") continue;
      auto inner = screen;
      screen = [inner](const platform::SchemeRequest& head) {
        if (head.uri.ends_with("/__echo") || head.uri.ends_with("/__echo_mib"))
          return platform::SchemeScreening{};
        return inner(head);
      };
    }
    for (auto& [name, handler] : web.schemes) {
      if (name != "ipc") continue;
      auto inner = handler;
      handler = [inner](platform::SchemeRequest req,
                        std::shared_ptr<platform::SchemeResponder> out) {
        if (req.uri.ends_with("/__echo"))
          return out->respond(bare("application/json", {'n', 'u', 'l', 'l'}));
        if (req.uri.ends_with("/__echo_mib"))
          return out->respond(bare("application/octet-stream", mebibyte()));
        inner(std::move(req), std::move(out));
      };
    }
    auto inner = web.ipc_message;
    std::string label = web.label;
    web.ipc_message = [inner, &app, label](std::string text, std::string url) {
      auto reply = [&](const std::string& script) {
        if (auto view = app.webview(label)) view->evaluate_script(script);
      };
      if (text.starts_with("__echo:")) return reply("window.__benchEcho(" + text.substr(7) + ")");
      if (text.starts_with("__echo_mib:"))
        return reply(
            "fetch('ipc://localhost/__echo_mib',{method:'POST'}).then(r=>r.arrayBuffer())"
            ".then(()=>window.__benchEcho(" +
            text.substr(11) + "))");
      inner(std::move(text), std::move(url));
    };
  };
  auto run = run_test_shell(options);
  if (run.outcome.fatal || run.outcome.exit_code != 0 || !run.report.is_object()) {
    std::fprintf(stderr, "bridge benchmark failed: %s\n",
                 run.outcome.fatal ? run.outcome.fatal->c_str() : run.report.dump().c_str());
    return 1;
  }
  // Each round trip beside a bare echo handler on the same transport.
  for (const char* transport : {"scheme", "message"}) {
    for (const char* kind : {"trivial", "mib"}) {
      const Json& r = run.report[transport][kind];
      std::string what = std::string(kind) == "mib" ? "1 MiB raw-bytes answer" : "trivial command";
      bench::figure(std::string("bridge ") + transport + ": " + what, "ms", r.value("bridge", 0.0),
                    r.value("floor", 0.0),
                    std::string("bare echo on the ") + transport + " transport",
                    bench::Aim{"ratio", 1.2});
    }
  }
  const Json& file = run.report["scheme"]["file"];
  bench::figure("bridge scheme: 1 MiB write_file+read_file", "ms", file.value("bridge", 0.0),
                file.value("floor", 0.0), "bare 1 MiB echo on the scheme transport",
                bench::Aim{"ratio", 1.2});
  return 0;
}
