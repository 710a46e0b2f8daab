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

void run_job(App& app, const Json& job) {
  Json id = job.value("id", Json());
  if (job.contains("emit")) {
    std::string event = job.value("emit", "");
    EmissionRecord record{event, Json(event).dump(), job.value("payload", Json()).dump()};
    Status st = app.bridge().emit(app, record, std::nullopt);
    answer_line(st ? Json{{"id", id}, {"value", nullptr}}
                   : Json{{"id", id}, {"thrown", st.error()}});
    return;
  }
  auto view = app.webview("main");
  if (!view) return answer_line({{"id", id}, {"thrown", "no web view"}});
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
  return run_line_driven_shell(options, "contract shell", run_job);
}
