/*
 * Tests the configuration reader, the endpoint walk and the package download without a network. A
 * Fixture pairs a fake transport, which is given canned answers by URL and records the requests it
 * gets, with a configuration a test may change before asking for an updater. In the tables of
 * cases, a row holds the input and the expected result, and the loop after the table runs it.
 * Check results are flattened to one string so that errors, empty results and versions compare
 * alike; download results are kept with their events and requests.
 */
#include "update/updater.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "update/testing/fake_transport.h"
#include "update/testing/signer.h"

namespace tovemark::update {
namespace {

using testing::CannedAnswer;
using ::testing::ElementsAre;
using testing::FakeTransport;

const std::string kA = "https://a.test/latest.json";
const std::string kB = "https://b.test/latest.json";

// `extra` lands right behind the signature's closing quote, so it must start with a comma.
std::string manifest(const std::string& version, const std::string& extra = "") {
  return R"({"version":")" + version + R"(","url":"https://dl.test/p","signature":"s")" + extra +
         "}";
}

CannedAnswer json(const std::string& body, int status = 200) { return {status, {}, {body}}; }

struct Fixture {
  FakeTransport net;
  UpdaterConfig config;
  // Each call copies `config` as it stands, so changes have to come before it. The default target
  // and architecture stay in force, giving the platform key `windows-x86_64`.
  Updater updater() {
    UpdaterEnv env;
    env.current_version = "0.1.1-beta.29";
    env.product_name = "Tovemark";
    env.program_args = {"/opt/tovemark/tovemark", "--flag"};
    env.transport = net.transport();
    return Updater(config, std::move(env));
  }
  Fixture() : Fixture(std::vector<std::string>{kA, kB}) {}
  explicit Fixture(std::vector<std::string> endpoints) { config.endpoints = std::move(endpoints); }
};

// Puts three outcomes in one string: `error: ` with the message, `null` for a successful check
// with no offer, or the version offered.
std::string outcome(const Result<std::optional<Update>>& r) {
  if (!r) return "error: " + r.error();
  if (!*r) return "null";
  return (*r)->version;
}

// The input mixes both spellings, `install-mode` and `installerArgs`, and holds an unknown member,
// which must be ignored.
TEST(UpdaterConfig, ReadsEndpointsKeyAndWindowsSettings) {
  auto c = parse_config(Json::parse(R"({"endpoints":["https://h/x.json"],"pubkey":"k",
      "windows":{"install-mode":"quiet","installerArgs":["/D=x"],"other":1}})"));
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->endpoints, std::vector<std::string>{"https://h/x.json"});
  EXPECT_EQ(c->pubkey, "k");
  EXPECT_EQ(c->install_mode, InstallMode::Quiet);
  EXPECT_EQ(c->installer_args, std::vector<std::string>{"/D=x"});
  EXPECT_EQ(parse_config(Json::parse(R"({"pubkey":"k"})"))->install_mode, InstallMode::Passive);

  struct Case {
    const char* config;
    const char* error;
  } bad[] = {
      {R"({"endpoints":["http://h/x.json"],"pubkey":"k"})",
       "The configured updater endpoint must use the `https` protocol."},
      {R"({"endpoints":["HTTPS://h/x.json","ftp://h/x"],"pubkey":"k"})",
       "The configured updater endpoint must use the `https` protocol."},
      {R"({"endpoints":["https://h/x.json"]})", "missing field `pubkey`"},
      {R"({"endpoints":"https://h","pubkey":"k"})",
       "invalid type: string \"https://h\", expected a sequence"},
      {R"({"pubkey":"k","windows":{"installMode":"silent"}})",
       "unknown variant `silent`, expected one of `basicUi`, `quiet`, `passive`"},
  };
  for (const auto& b : bad) {
    auto r = parse_config(Json::parse(b.config));
    ASSERT_FALSE(r) << b.config;
    EXPECT_EQ(r.error(), b.error);
  }
}

// The running version is 0.1.1-beta.29. A final release ranks above its pre-releases, so 0.1.1 is
// offered while 0.1.0 is not, and beta.3 is older than beta.29 although it would sort after it as
// text. Lower-case `v` prefixes are dropped, even two of them; a capital one is an error. `name`
// can stand in for `version`.
TEST(UpdaterCheck, OffersOnlyStrictlyNewerVersions) {
  struct Case {
    std::string body;
    std::string outcome;
  } cases[] = {
      {manifest("0.1.1-beta.29"), "null"},
      {manifest("0.1.0"), "null"},
      {manifest("0.1.1-beta.28"), "null"},
      {manifest("0.1.1-beta.3"), "null"},  // numeric identifiers compare as numbers
      {manifest("0.1.1"), "0.1.1"},
      {manifest("0.1.1-beta.30"), "0.1.1-beta.30"},
      {manifest("0.1.1-beta.29+7"), "0.1.1-beta.29+7"},  // build metadata breaks the tie
      {manifest("v0.2.0"), "0.2.0"},
      {manifest("vv0.2.0"), "0.2.0"},
      {R"({"name":"0.2.0","url":"https://dl.test/p","signature":"s"})", "0.2.0"},
      {manifest("V0.2.0"), "error: invalid semantic version: V0.2.0"},
  };
  for (const auto& c : cases) {
    Fixture f(std::vector<std::string>{kA});
    f.net.answer(kA, json(c.body));
    EXPECT_EQ(outcome(f.updater().check({})), c.outcome) << c.body;
  }
}

// A refusal or silence moves on, as does JSON that lacks a needed field; a 204, a body that is not
// JSON or a failed read ends the walk. The request count tells these apart: 1 means that kB was
// not asked, even though it had a good release ready.
TEST(UpdaterCheck, WalksTheEndpointsByTheirRules) {
  struct Case {
    const char* name;
    std::optional<CannedAnswer> a, b;  // nothing: unreachable
    std::string outcome;
    size_t requests;  // how many endpoints were asked
  } cases[] = {
      {"204 answers null at once", json("", 204), json(manifest("0.2.0")), "null", 1},
      {"404, then a release", json("missing", 404), json(manifest("0.2.0")), "0.2.0", 2},
      {"unreachable, then a release", std::nullopt, json(manifest("0.2.0")), "0.2.0", 2},
      {"nothing answers", std::nullopt, json("", 500),
       "error: Could not fetch a valid release JSON from the remote", 2},
      {"a body that is not JSON stops the loop", json("<html>"), json(manifest("0.2.0")),
       "error: error decoding response body: ", 1},
      {"a read failure stops the loop",
       CannedAnswer{200, {}, {"{\"ver"}, std::nullopt, "Operation timed out"},
       json(manifest("0.2.0")), "error: Operation timed out", 1},
      {"a missing url lets the next endpoint answer",
       json(R"({"version":"0.2.0","signature":"s"})"), json(manifest("0.3.0")), "0.3.0", 2},
      {"a missing url is reported when nothing else answers",
       json(R"({"version":"0.2.0","signature":"s"})"), json("", 404),
       "error: the `url` field was not set on the updater response", 2},
      {"a manifest with version and name",
       json(R"({"version":"0.2.0","name":"0.2.0","url":"https://dl.test/p","signature":"s"})"),
       std::nullopt, "error: duplicate field `version`", 2},
      {"the later error replaces the earlier", json(R"({"version":"0.2.0","signature":"s"})"),
       json(R"({"url":"https://x/y"})"), "error: missing field `version`", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    if (c.a) f.net.answer(kA, *c.a);
    if (c.b) f.net.answer(kB, *c.b);
    std::string got = outcome(f.updater().check({}));
    // Compares the beginning only, because the JSON parser's own text follows `error decoding
    // response body: `.
    EXPECT_EQ(got.rfind(c.outcome, 0), 0u) << got;
    EXPECT_EQ(f.net.requests().size(), c.requests);
  }
  Fixture none(std::vector<std::string>{});
  EXPECT_EQ(outcome(none.updater().check({})), "error: Updater does not have any endpoints set.");
}

TEST(UpdaterCheck, PlatformsTargetsAndPackageUrls) {
  const std::string platforms =
      R"({"version":"0.2.0","url":"https://top.test/p","signature":"top","platforms":{
      "windows-x86_64":{"url":"https://win.test/p","signature":"win"},
      "beta":{"url":"https://beta.test/p","signature":"beta"}}})";
  Fixture f(std::vector<std::string>{kA});
  f.net.answer(kA, json(platforms));
  // The `windows-x86_64` entry is taken, not the url and signature at the top level.
  auto u = f.updater().check({});
  ASSERT_TRUE(u && *u);
  EXPECT_EQ((*u)->download_url, "https://win.test/p");
  EXPECT_EQ((*u)->signature, "win");
  CheckOptions beta;
  beta.target = "beta";
  EXPECT_EQ((*f.updater().check(beta))->download_url, "https://beta.test/p");
  // Once there is a `platforms` object, a key missing from it is an error; the top-level url is no
  // fallback.
  beta.target = "linux";
  EXPECT_EQ(outcome(f.updater().check(beta)),
            "error: the platform `linux` was not found on the response `platforms` object");

  Fixture http(std::vector<std::string>{kA});
  http.net.answer(kA, json(R"({"version":"0.2.0","url":"http://dl.test/p","signature":"s"})"));
  EXPECT_EQ(outcome(http.updater().check({})),
            "error: The update package URL must use the `https` protocol.");
}

TEST(UpdaterCheck, SendsTheRequestThePartAsksFor) {
  // Two placeholders are plain and one is percent-encoded. The answer is filed under the filled-in
  // URL alone, so a wrong substitution would make the check fail.
  Fixture f(std::vector<std::string>{
      "https://a.test/{{target}}/{{arch}}/%7B%7Bcurrent_version%7D%7D.json"});
  const std::string url = "https://a.test/windows/x86_64/0.1.1-beta.29.json";
  f.net.answer(
      url, json(manifest("0.2.0", R"(,"notes":"Fixes","pub_date":"2026-12-16T10:00:00+01:00")")));
  CheckOptions o;
  // Two names differ just in case and count as one header: the later value wins and takes the
  // later place.
  o.headers = {{"x-release-branch", "release"},
               {"Accept", "text/html"},
               {"X-Release-Branch", "beta"},
               {"x-release-client-id", "a@b.test"}};
  o.timeout_seconds = 120;
  o.proxy = "https://proxy.test:3128";
  auto u = f.updater().check(o);
  ASSERT_TRUE(u && *u) << outcome(u);
  auto requests = f.net.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The page's list becomes accept, x-release-branch (beta), x-release-client-id; setting the
  // manifest's Accept then removes the first and appends its own at the end.
  EXPECT_THAT(requests[0].headers,
              ElementsAre(std::pair<std::string, std::string>{"x-release-branch", "beta"},
                          std::pair<std::string, std::string>{"x-release-client-id", "a@b.test"},
                          std::pair<std::string, std::string>{"accept", "application/json"}));
  EXPECT_EQ(requests[0].timeout, std::chrono::seconds(120));
  EXPECT_EQ(requests[0].proxy, "https://proxy.test:3128");
  // The update keeps the page's headers (not the check's Accept), limit and proxy.
  EXPECT_EQ((*u)->headers.size(), 3u);
  EXPECT_EQ(*bridge::find_header((*u)->headers, "accept"), "text/html");
  EXPECT_EQ((*u)->timeout, std::chrono::seconds(120));
  // The date keeps its +01:00 offset instead of being turned into UTC, and the members come in the
  // order metadata_json() lists them.
  EXPECT_EQ(metadata_json(**u, 7).dump(),
            R"({"rid":7,"available":true,"currentVersion":"0.1.1-beta.29",)"
            R"("version":"0.2.0","date":"2026-12-16 10:00:00.0 +01:00:00","body":"Fixes"})");
  EXPECT_EQ((*u)->install.program_args,
            (std::vector<std::string>{"/opt/tovemark/tovemark", "--flag"}));

  CheckOptions bad;
  bad.headers = {{"bad name", "x"}};
  EXPECT_EQ(outcome(f.updater().check(bad)), "error: invalid HTTP header name");
  // A line break in a value would start a header line of its own, so the value is rejected.
  bad.headers = {{"x-ok", "line\r\nInjected: 1"}};
  EXPECT_EQ(outcome(f.updater().check(bad)), "error: failed to parse header value");
  // A proxy the page names is reached in TLS only.
  for (const char* proxy : {"http://127.0.0.1:9999", "socks5h://127.0.0.1:9999",
                            "socks4://127.0.0.1:9999", "localhost:9999"}) {
    CheckOptions via;
    via.proxy = proxy;
    // All four fail on the scheme and not as `invalid proxy URL`; `localhost:9999` parses too,
    // with `localhost` read as the scheme.
    EXPECT_EQ(outcome(f.updater().check(via)),
              "error: The updater proxy must use the `https` protocol.")
        << proxy;
  }
  EXPECT_EQ(f.net.requests().size(), 1u);  // none of them was sent
}

// A download of `body` in `pieces`, with the events it sent.
struct Download {
  // Starts as an error so that a run that never filled it in cannot pass for a success.
  Result<std::vector<uint8_t>> result = Error{"not run"};
  std::vector<Json> events;
  std::vector<HttpGet> requests;
};

// Goes straight to the package with a hand-made Update, without a check before it; the endpoint in
// the fixture is not asked.
Download download(CannedAnswer answer, const std::string& signature, const std::string& pubkey) {
  Fixture f(std::vector<std::string>{kA});
  f.config.pubkey = pubkey;
  f.net.answer("https://dl.test/p", std::move(answer));
  Update u;
  u.download_url = "https://dl.test/p";
  u.signature = signature;
  // Names are lower-case, as check() leaves them; the replacement in download() depends on that.
  u.headers = {{"x-release-branch", "release"}, {"accept", "text/html"}};
  u.timeout = std::chrono::seconds(120);
  Download d;
  d.result = f.updater().download(u, [&](Json m) { d.events.push_back(std::move(m)); });
  d.requests = f.net.requests();
  return d;
}

TEST(UpdaterDownload, ProgressMessagesErrorsAndLimits) {
  testing::Signer signer;
  const std::string body = "MZ0123456789";
  const std::string sig = signer.sign(body);
  const std::string key = signer.public_key();
  auto started = [](std::optional<uint64_t> n) { return started_event(n); };

  // The two pieces of 6 bytes add up to the announced 12: one Started, a Progress for each piece,
  // one Finished.
  auto ok = download({200, {{"Content-Length", "12"}}, {"MZ0123", "456789"}}, sig, key);
  ASSERT_TRUE(ok.result) << ok.result.error();
  EXPECT_EQ(std::string(ok.result->begin(), ok.result->end()), body);
  EXPECT_THAT(ok.events,
              ElementsAre(started(12), progress_event(6), progress_event(6), finished_event()));
  // This type sorts its keys, so `data` comes before `event`.
  EXPECT_EQ(ok.events[0].dump(), R"({"data":{"contentLength":12},"event":"Started"})");
  EXPECT_EQ(ok.events[3].dump(), R"({"event":"Finished"})");
  ASSERT_EQ(ok.requests.size(), 1u);
  EXPECT_EQ(ok.requests[0].timeout, std::chrono::seconds(120));
  // The Update's own `accept: text/html` is gone; the three headers set by download() follow the
  // page's in the order they are set.
  EXPECT_THAT(ok.requests[0].headers,
              ElementsAre(std::pair<std::string, std::string>{"x-release-branch", "release"},
                          std::pair<std::string, std::string>{"accept", "application/octet-stream"},
                          std::pair<std::string, std::string>{"user-agent", "tovemark-updater"},
                          std::pair<std::string, std::string>{"accept-encoding", "identity"}));

  // An empty `error` means success, and `events` lists what was sent up to the end or the failure.
  // A refusal at the head leaves no events, an overlong body stops after the 4 bytes that fit, and
  // a bad signature shows after Finished. The row over the limit has just 12 bytes of body, so the
  // announced length alone must cause the refusal.
  struct Case {
    std::string name;
    CannedAnswer answer;
    std::string error;
    std::vector<Json> events;
  } cases[] = {
      {"no Content-Length",
       {200, {}, {body}},
       "",
       {started(std::nullopt), progress_event(12), finished_event()}},
      {"a length that is not a number",
       {200, {{"content-length", "12x"}}, {body}},
       "",
       {started(std::nullopt), progress_event(12), finished_event()}},
      {"an empty body", {200, {}, {}}, "InvalidSignature", {finished_event()}},
      {"404", {404, {}, {"gone"}}, "`Download request failed with status: 404 Not Found`", {}},
      {"a transport failure",
       {200, {}, {}, "Could not resolve proxy"},
       "Could not resolve proxy",
       {}},
      {"a read failure",
       {200, {}, {"MZ01"}, std::nullopt, "Operation timed out after 120000 ms"},
       "Operation timed out after 120000 ms",
       {started(std::nullopt), progress_event(4)}},
      {"longer than its Content-Length",
       {200, {{"Content-Length", "4"}}, {"MZ01", "23"}},
       "the update package is longer than its Content-Length",
       {started(4), progress_event(4)}},
      {"shorter than its Content-Length",
       {200, {{"Content-Length", "40"}}, {body}},
       "the update package ended after 12 of 40 bytes",
       {started(40), progress_event(12)}},
      {"larger than the limit",
       {200, {{"Content-Length", std::to_string(kMaxPackageBytes + 1)}}, {body}},
       "the update package is larger than 512 MiB",
       {}},
      {"another key's signature",
       {200, {}, {body}},
       "UnexpectedKeyId",
       {started(std::nullopt), progress_event(12), finished_event()}},
      {"a build without a key",
       {200, {}, {body}},
       "no public key is configured to verify updates",
       {}},
  };
  // Signatures come from `signer`, so this key is valid but does not belong to them.
  testing::Signer other;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool keyless = c.name == "a build without a key";
    std::string use_key = c.name == "another key's signature" ? other.public_key()
                          : keyless                           ? ""
                                                              : key;
    auto d = download(c.answer, sig, use_key);
    if (keyless) {
      EXPECT_TRUE(d.requests.empty());
    }
    if (c.error.empty()) {
      EXPECT_TRUE(d.result) << d.result.error();
    } else {
      ASSERT_FALSE(d.result);
      EXPECT_EQ(d.result.error(), c.error);
    }
    // Whole lists are compared, so an extra, missing or misplaced event fails, also in the cases
    // that end in an error.
    EXPECT_EQ(d.events, c.events);
  }
}

}  // namespace
}  // namespace tovemark::update
