// A 1 MiB fetch from a loopback HTTPS server on 127.0.0.1:443 through the page's three fetch
// commands (the command bridge on the in-memory platform, the shell's HTTP client), beside
// libcurl's own time for the same download. Run in a network namespace (bench/http.sh).
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "../bench_figure.h"
#include "services/http_client.h"
#include "services/http_service.h"
#include "services/testing/page_calls.h"
#include "services/testing/test_server.h"
#include "window/window_services.h"

using namespace tovemark;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> xs) {
  std::sort(xs.begin(), xs.end());
  return xs[xs.size() / 2];
}

size_t sink(char*, size_t size, size_t n, void*) { return size * n; }

}  // namespace

int main() {
  auto dir = std::filesystem::temp_directory_path() / "tovemark-http-bench";
  auto certs = testing::make_test_certificates(dir);
  services::http::set_extra_ca_file(certs.ca_file.string());
  std::string body(1 << 20, 'x');
  testing::TestServer server(
      [&](const testing::SeenRequest&) {
        return testing::Reply{200, "OK", {}, body};
      },
      &certs, "127.0.0.1", 443);
  const std::string url = "https://127.0.0.1/mib";
  const int rounds = 30;

  platform::MemoryPlatform p;
  p.folders[platform::KnownFolder::RoamingData] = dir / "config";
  p.folders[platform::KnownFolder::LocalData] = dir / "data";
  auto [b, bridge] = bridge::testing::shell_builder(window::make_main_window_factory());
  b.service(services::make_http_service());
  auto context = build_context(page_assets());
  auto app = b.build(p, *context);
  if (!app ||
      !window::make_main_window_factory()->create(**app, *(*app)->context().window("main"))) {
    std::fprintf(stderr, "http benchmark: the app did not start\n");
    return 1;
  }
  services::testing::PageCaller caller(p, *bridge);
  // The three ways to the same download, one batch after the other in every round (their order
  // turning from round to round), so that a change of the machine's load weighs on all alike.
  auto through_bridge = [&]() -> bool {
    auto rid = caller.call(
        "plugin:http|fetch",
        Json{{"clientConfig", {{"method", "GET"}, {"url", url}, {"headers", Json::array()}}}});
    auto head = caller.call("plugin:http|fetch_send", Json{{"rid", rid.json()}});
    auto got = caller.call("plugin:http|fetch_read_body", Json{{"rid", head.json()["rid"]}});
    if (got.is_error() || got.bytes().size() != body.size()) {
      std::fprintf(stderr, "http benchmark: the fetch failed: %s\n", got.error().c_str());
      return false;
    }
    return true;
  };
  auto through_curl = [&]() -> bool {
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_CAINFO, certs.ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &sink);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    CURLcode rc = curl_easy_perform(h);
    curl_easy_cleanup(h);
    if (rc != CURLE_OK) {
      std::fprintf(stderr, "http benchmark: curl failed: %s\n", curl_easy_strerror(rc));
      return false;
    }
    return true;
  };
  auto through_client = [&]() -> bool {
    services::http::Request req;
    req.url = url;
    return static_cast<bool>(services::http::perform(req));
  };
  const std::function<bool()> ways[] = {through_bridge, through_curl, through_client};
  // Each way a batch of downloads in every round; the first rounds warm up.
  const int batch = 3, warm = 3;
  std::vector<double> times[3], batch_ratios;
  for (int i = 0; i < rounds + warm; ++i) {
    double batch_ms[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      int way = (i + k) % 3;
      for (int j = 0; j < batch; ++j) {
        auto t = Clock::now();
        if (!ways[way]()) return 1;
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
        batch_ms[way] += ms;
        if (i >= warm) times[way].push_back(ms);
      }
    }
    if (i >= warm) batch_ratios.push_back(batch_ms[0] / batch_ms[1]);
  }
  const auto& bridge_ms = times[0];
  const auto& curl_ms = times[1];
  const auto& client_ms = times[2];
  double ours = median(bridge_ms), client = median(client_ms), theirs = median(curl_ms);
  bench::figure("fetch of 1 MiB over loopback HTTPS: fetch + fetch_send + fetch_read_body", "ms",
                ours, theirs, "libcurl alone, same download", bench::Aim{"ratio", 1.2});
  // The same ratio taken batch by batch (the bridge's batch over libcurl's in the same round),
  // which the machine's changing load moves less than the ratio of the medians.
  bench::figure(
      "fetch of 1 MiB over loopback HTTPS: fetch + fetch_send + fetch_read_body, batch over "
      "libcurl's batch",
      "x", median(batch_ratios), std::nullopt, "", bench::Aim{"max", 1.2});
  bench::figure("fetch of 1 MiB over loopback HTTPS: the shell's HTTP client alone", "ms", client,
                theirs, "libcurl alone, same download", std::nullopt);
  app->reset();
  std::filesystem::remove_all(dir);
  return 0;
}
