// Median round trips of the bridge in the real shell, each beside a bare echo handler on the
// same transport in the same run (the platform's own floor).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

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

// Median time of writing 1 MiB to a file in `dir` and reading it back, in this process with
// the standard library: the same file work as write_file + read_file without the bridge.
double plain_file_round_trip_ms(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const auto file = dir / "plain.bin";
  const auto& bytes = mebibyte();
  std::vector<char> back(bytes.size());
  std::vector<double> ms;
  for (int i = 0; i < 6 + 27; ++i) {
    auto t = std::chrono::steady_clock::now();
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    {
      std::ifstream in(file, std::ios::binary);
      in.read(back.data(), std::streamsize(back.size()));
      if (in.gcount() != std::streamsize(back.size())) return -1;
    }
    if (i >= 6)
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
  }
  std::filesystem::remove(file);
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main() {
  TestShellOptions options;
  options.page = "index.html?bench";
  options.timeout_seconds = 240;
  options.program_services = true;  // the file-system service for the file round trip
  options.adjust_webview = [](App& app, bridge::ShellBridge&, platform::WebViewOptions& web) {
    auto is_echo = [](const std::string& uri) {
      return uri.ends_with("/__echo") || uri.ends_with("/__echo_mib");
    };
    // The bare echo carries no invoke key: it passes the bridge's screening unread.
    for (auto& [name, screen] : web.scheme_screens) {
      if (name != "ipc") continue;
      auto inner = screen;
      screen = [inner, is_echo](const platform::SchemeRequest& head) {
        if (is_echo(head.uri)) return platform::SchemeScreening{};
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
      // The same ratio taken batch by batch (each bridge batch over the floor batch beside
      // it), which the machine's changing load moves less than the ratio of the medians.
      bench::figure(
          std::string("bridge ") + transport + ": " + what + ", batch over its floor batch", "x",
          r.value("ratio", 0.0), std::nullopt, "", bench::Aim{"max", 1.2});
    }
  }
  const Json& file = run.report["scheme"]["file"];
  bench::figure("bridge scheme: 1 MiB write_file+read_file", "ms", file.value("bridge", 0.0),
                file.value("floor", 0.0), "bare 1 MiB echo on the scheme transport",
                bench::Aim{"ratio", 1.2});
  // The same file work done plainly in the same run, on the same file system (the data
  // folder of the test's home).
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path home =
      config && *config ? std::filesystem::path(config) : std::filesystem::temp_directory_path();
  double plain = plain_file_round_trip_ms(home / "com.plovern.tovemark" / "bench");
  if (plain < 0) {
    std::fprintf(stderr, "bridge benchmark: the plain file round trip failed\n");
    return 1;
  }
  bench::figure("bridge scheme: 1 MiB write_file+read_file beside plain file work", "ms",
                file.value("bridge", 0.0), plain,
                "the same 1 MiB written and read back by the process itself (no bridge)",
                std::nullopt);
  return 0;
}
