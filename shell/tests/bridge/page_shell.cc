// The released program's shell with a page built for tests compiled in (the product's page
// built against a stand-in service), driven line by line like contract_shell:
//   {"id": 1, "source": "async (bridge, arg) => ...", "arg": ...}  runs the function in the page
// Answers are {"id": n, "value": ...} or {"id": n, "thrown": "..."}. A job sent before the page
// has its bridge goes unanswered: the driver asks again. The shell ends when standard input
// closes, as a user's quit does. TOVEMARK_PAGE_TABLE, when set, names another page's asset table.
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

#include "bridge/protocol.h"
#include "core/assets.h"
#include "test_shell.h"

#ifndef TOVEMARK_PAGE_TABLE
#define TOVEMARK_PAGE_TABLE e2e_page
#endif

namespace tovemark {
const AssetTable& TOVEMARK_PAGE_TABLE();
}

using namespace tovemark;
using namespace tovemark::bridge::testing;

namespace {

void run_job(App& app, const Json& job) {
  auto view = app.webview("main");
  if (!view) return;
  std::string id = job.value("id", Json()).dump();
  view->evaluate_script("(async () => { const B = window[" +
                        Json(bridge::protocol::kBridgeObject).dump() +
                        "]; if (!B) return; let out;"
                        " try { out = { id: " +
                        id + ", value: await (" + job.value("source", "null") + ")(B, " +
                        job.value("arg", Json()).dump() +
                        ") }; }"
                        " catch (e) { out = { id: " +
                        id +
                        ", thrown: String((e && e.message) || e) }; }"
                        " B.invoke('plugin:test|result', out); })()");
}

}  // namespace

int main() {
  TestShellOptions options;
  options.assets = &TOVEMARK_PAGE_TABLE();
  options.program_services = true;
  options.timeout_seconds = 900;
  return run_line_driven_shell(options, "page shell", run_job);
}
