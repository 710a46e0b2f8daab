// The released program's shell with the bridge test page, its updater configured from the
// command line, running one update from the page:
//   update_shell download|download_and_install '<updater configuration JSON>' <CA file>
// "download": the page checks, downloads (collecting the channel's messages) and writes
// {"id": 1, "value": {"meta", "bytesRid", "events", "ids"}} (or "thrown") as one line on
// standard output, then installs. "download_and_install": the page checks and calls it, as
// the program's page does; only a failure writes a line. An install that starts the
// installer ends the process with 0; a failed one writes its line and the shell ends with 3.
#include <cstdio>

#include "test_shell.h"

using namespace tovemark;
using namespace tovemark::bridge::testing;

namespace {

const char* kDownload = R"js(async (B) => {
  const meta = await B.invoke("plugin:updater|check",
    { headers: [["x-release-branch", "release"]], timeout: 120 });
  const got = [];
  const channel = B.transformCallback((m) => got.push(m));
  const bytesRid = await B.invoke("plugin:updater|download",
    { rid: meta.rid, onEvent: "__CHANNEL__:" + channel });
  const finished = () => got.some((m) => m.message.event === "Finished");
  for (let i = 0; i < 1000 && !finished(); i++) await new Promise((r) => setTimeout(r, 10));
  got.sort((a, b) => a.id - b.id);
  return { meta, bytesRid, events: got.map((m) => m.message), ids: got.map((m) => m.id) };
})js";

const char* kDownloadAndInstall = R"js(async (B) => {
  const meta = await B.invoke("plugin:updater|check",
    { headers: [["x-release-branch", "release"]], timeout: 120 });
  const channel = B.transformCallback(() => {});
  await B.invoke("plugin:updater|download_and_install",
    { rid: meta.rid, onEvent: "__CHANNEL__:" + channel });
  return "answered";
})js";

const char* kInstall = R"js(async (B, rids) => {
  await B.invoke("plugin:updater|install", rids);
  return "answered";
})js";

void print(const Json& line) {
  std::string text = line.dump();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void run_job(App& app, int id, const char* source, const Json& arg) {
  auto view = app.webview("main");
  if (!view) return;
  view->evaluate_script("window.__contractRun(" + std::to_string(id) + "," + Json(source).dump() +
                        "," + arg.dump() + ")");
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc == 4 ? argv[1] : "";
  if (mode != "download" && mode != "download_and_install") {
    std::fprintf(stderr,
                 "usage: update_shell download|download_and_install <updater configuration "
                 "JSON> <CA file>\n");
    return 64;
  }
  TestShellOptions options;
  options.page = "index.html?contract";
  options.program_services = true;
  options.updater_config = Json::parse(argv[2]);
  options.updater_ca_file = argv[3];
  options.timeout_seconds = 120;
  const char* first = mode == "download" ? kDownload : kDownloadAndInstall;
  options.on_result = [first](App& app, const Json& result) {
    int id = result.value("id", -1);
    if (id == 0) return run_job(app, 1, first, nullptr);
    print(result);
    if (id == 1 && first == kDownload && result.contains("value")) {
      const Json& v = result["value"];
      return run_job(app, 2, kInstall,
                     Json{{"updateRid", v["meta"]["rid"]}, {"bytesRid", v["bytesRid"]}});
    }
    app.exit(3);
  };
  auto run = run_test_shell(options);
  if (run.outcome.fatal) std::fprintf(stderr, "update shell: %s\n", run.outcome.fatal->c_str());
  return run.outcome.exit_code;
}
