// Updates from the page in the real shell (GTK web view, bridge, updater, HTTP client and
// installation) under Xvfb: a loopback HTTPS server offers a signed ZIP; the page checks,
// downloads with progress and installs; the installer inside (a script that records its
// arguments) is started through the platform layer and the shell ends with 0.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "services/testing/test_server.h"
#include "update/testing/signer.h"
#include "update/testing/zip_maker.h"

namespace tovemark::update {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using tovemark::testing::Reply;
using tovemark::testing::SeenRequest;
using tovemark::testing::TestServer;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The installer's record, once the detached installer has written it.
std::vector<std::string> wait_for_record(const fs::path& file) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polls for the file
  return lines_of(testing::read_file(file));
}

// A loopback HTTPS update source offering 0.2.0 as a signed ZIP whose installer records
// its arguments, and runs of the shell against it.
struct UpdateSource {
  testing::ScratchDir dir;
  testing::Signer signer;
  tovemark::testing::TestCertificates certs = tovemark::testing::make_test_certificates(dir.path());
  fs::path record = dir.path() / "installer-args";
  std::string zip;
  std::string base;
  std::unique_ptr<TestServer> server;

  UpdateSource() {
    std::string installer = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() +
                            ".part' && mv '" + record.string() + ".part' '" + record.string() +
                            "'\n";
    std::string padding(400000, '\0');
    for (size_t i = 0; i < padding.size(); ++i) padding[i] = char((i * 7919) >> 3);
    zip = testing::make_zip(
        {{"Tovemark_0.2.0_x64-setup.exe", installer}, {"padding.bin", padding, 0100644, true}});
    server = std::make_unique<TestServer>(
        [this](const SeenRequest& r) -> Reply {
          if (r.target == "/latest.json") {
            Json manifest = {{"version", "v0.2.0"},
                             {"notes", "Faster lists"},
                             {"pub_date", "2026-12-16T10:00:00+01:00"},
                             {"platforms",
                              {{"windows-x86_64",
                                {{"url", base + "/Tovemark_0.2.0_x64-setup.zip"},
                                 {"signature", signer.sign(zip)}}}}}};
            return {200, "OK", {{"Content-Type", "application/json"}}, manifest.dump()};
          }
          if (r.target == "/Tovemark_0.2.0_x64-setup.zip") return {200, "OK", {}, zip};
          return {404, "Not Found", {}, ""};
        },
        &certs);
    base = "https://127.0.0.1:" + std::to_string(server->port());
  }

  struct Run {
    int exit_code = -1;
    std::vector<std::string> lines;  // the page's reports
    std::string errors;
  };

  // Runs the shell in `mode` with the updater trusting `pubkey`.
  Run run(const std::string& mode, const std::string& pubkey) {
    fs::path temp = dir.path() / ("tmp-" + mode);
    fs::create_directory(temp);
    const char* outer = std::getenv("TMPDIR");
    std::optional<std::string> kept = outer ? std::optional<std::string>(outer) : std::nullopt;
    ::setenv("TMPDIR", temp.c_str(), 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
    Json config = {{"endpoints", {base + "/latest.json"}}, {"pubkey", pubkey}};
    fs::path out = dir.path() / "out", err = dir.path() / "err";
    std::string command = testing::quote(UPDATE_SHELL) + " " + mode + " " +
                          testing::quote(config.dump()) + " " + testing::quote(certs.ca_file) +
                          " >" + testing::quote(out) + " 2>" + testing::quote(err) + " </dev/null";
    int status = std::system(command.c_str());
    if (kept)
      ::setenv("TMPDIR", kept->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    Run r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.lines = lines_of(testing::read_file(out));
    r.errors = testing::read_file(err);
    return r;
  }

  // The installer from the archive ran with the passive switches and the program's own
  // arguments (the configuration text quoted for the Windows command line).
  void expect_installer_started(const std::string& mode) {
    auto args = wait_for_record(record);
    ASSERT_EQ(args.size(), 7u) << testing::read_file(record);
    EXPECT_THAT(std::vector<std::string>(args.begin(), args.begin() + 4),
                ElementsAre("/P", "/R", "/UPDATE", "/ARGS"));
    EXPECT_EQ(args[4], mode);
    EXPECT_EQ(args[6], certs.ca_file.string());
  }
};

TEST(UpdateInWebView, ThePageDownloadsWithProgressAndInstallsTheVerifiedPackage) {
  UpdateSource source;
  auto run = source.run("download", source.signer.public_key());
  EXPECT_EQ(run.exit_code, 0) << run.errors;

  // What the page saw: the offered release, then the download's messages in order.
  ASSERT_EQ(run.lines.size(), 1u) << run.errors;
  Json seen = Json::parse(run.lines[0]);
  ASSERT_TRUE(seen.contains("value")) << run.lines[0];
  Json meta = seen["value"]["meta"];
  EXPECT_EQ(meta.dump(), Json({{"rid", meta["rid"]},
                               {"available", true},
                               {"currentVersion", "0.1.1-beta.29"},
                               {"version", "0.2.0"},
                               {"date", "2026-12-16 10:00:00.0 +01:00:00"},
                               {"body", "Faster lists"}})
                             .dump());
  Json events = seen["value"]["events"];
  ASSERT_GE(events.size(), 3u) << events;
  EXPECT_EQ(events.front(),
            Json({{"event", "Started"}, {"data", {{"contentLength", source.zip.size()}}}}));
  EXPECT_EQ(events.back(), Json({{"event", "Finished"}}));
  size_t received = 0;
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    ASSERT_EQ(events[i]["event"], "Progress") << events;
    received += events[i]["data"]["chunkLength"].get<size_t>();
  }
  EXPECT_EQ(received, source.zip.size());
  std::vector<int> ids = seen["value"]["ids"];
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], int(i));

  // What went over the network.
  auto requests = source.server->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/latest.json");
  EXPECT_EQ(requests[0].header("accept"), "application/json");
  EXPECT_EQ(requests[0].header("x-release-branch"), "release");
  EXPECT_EQ(requests[1].target, "/Tovemark_0.2.0_x64-setup.zip");
  EXPECT_EQ(requests[1].header("accept"), "application/octet-stream");
  EXPECT_EQ(requests[1].header("x-release-branch"), "release");

  source.expect_installer_started("download");
}

TEST(UpdateInWebView, DownloadAndInstallAsTheProgramsPageCallsIt) {
  UpdateSource source;
  // Signed by another key: the page hears the refusal, nothing is installed, the shell runs on.
  auto refused = source.run("download_and_install", testing::Signer().public_key());
  EXPECT_EQ(refused.exit_code, 3) << refused.errors;
  EXPECT_THAT(refused.lines, ElementsAre(R"({"id":1,"thrown":"UnexpectedKeyId"})"));
  EXPECT_FALSE(fs::exists(source.record));
  EXPECT_TRUE(fs::is_empty(source.dir.path() / "tmp-download_and_install"));

  // The right key: the command never answers; the installer starts and the shell ends with 0.
  fs::remove_all(source.dir.path() / "tmp-download_and_install");
  auto run = source.run("download_and_install", source.signer.public_key());
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_THAT(run.lines, ElementsAre()) << run.errors;
  source.expect_installer_started("download_and_install");
}

}  // namespace
}  // namespace tovemark::update
