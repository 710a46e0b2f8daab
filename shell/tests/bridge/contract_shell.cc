// The released program's shell with a bare test page, driven line by line: each line on
// standard input is a job, each line on standard output the answer of one.
//   {"id": 1, "source": "async (bridge, arg) => ...", "arg": ...}  runs the function in the page
//   {"id": 2, "emit": "single-instance", "payload": ...}          emits an event from native code
// Answers are {"id": n, "value": ...} or {"id": n, "thrown": "..."}; {"id": 0, "value": "ready"}
// comes first. The shell ends when standard input closes.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

#include "test_shell.h"

using namespace tovemark;
using namespace tovemark::bridge::testing;

namespace {

std::mutex out_lock;

void answer(const Json& line) {
  std::lock_guard g(out_lock);
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void run_job(App& app, const Json& job) {
  Json id = job.value("id", Json());
  if (job.contains("emit")) {
    std::string event = job.value("emit", "");
    EmissionRecord record{event, Json(event).dump(), job.value("payload", Json()).dump()};
    Status st = app.bridge().emit(app, record, std::nullopt);
    answer(st ? Json{{"id", id}, {"value", nullptr}} : Json{{"id", id}, {"thrown", st.error()}});
    return;
  }
  auto view = app.webview("main");
  if (!view) return answer({{"id", id}, {"thrown", "no web view"}});
  std::string script = "window.__contractRun(" + id.dump() + "," +
                       Json(job.value("source", "")).dump() + "," +
                       job.value("arg", Json()).dump() + ")";
  view->evaluate_script(script);
}

}  // namespace

int main() {
  TestShellOptions options;
  options.page = "index.html?contract";
  options.program_services = true;
  options.timeout_seconds = 900;
  options.on_result = [](App&, const Json& result) { answer(result); };
  options.on_ready = [](App& app) {
    std::thread([&app] {
      std::string line;
      while (std::getline(std::cin, line)) {
        Json job = Json::parse(line, nullptr, false);
        if (job.is_discarded()) continue;
        app.post_to_main([&app, job] { run_job(app, job); });
      }
      app.exit(0);
    }).detach();
  };
  auto run = run_test_shell(options);
  if (run.outcome.fatal) std::fprintf(stderr, "contract shell: %s\n", run.outcome.fatal->c_str());
  return run.outcome.exit_code;
}
