/*
 * Table-driven checks of how proxy settings are read from environment variables, from Windows
 * internet settings values and from single proxy values, and of which hosts a bypass list exempts.
 * Variables come from a map that env_of wraps as the lookup function the readers take, so the
 * cases set nothing in the process environment. The tables stream a label or their inputs into the
 * failure message, which tells a failing row from its neighbours in the loop.
 */
#include "services/proxy_rules.h"

#include <gtest/gtest.h>

#include <map>

namespace tovemark::services::http {
namespace {

// The lambda keeps its own copy of the map, so the lookup stays usable after the argument is gone.
// A name missing from the map gives nullopt, while a name mapped to "" gives an empty string; the
// cases need both to tell unset from blank.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(HttpProxyRules, EnvironmentInTheShellsOrder) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    SystemProxies want;
  };
  const Case cases[] = {
      {"nothing set", {}, {}},
      {"upper case wins",
       {{"HTTP_PROXY", "http://a:1"}, {"http_proxy", "http://b:2"}},
       {"http://a:1", std::nullopt, ""}},
      {"lower case when upper is unusable",
       {{"HTTP_PROXY", "ftp://x"}, {"http_proxy", "http://b:2"}},
       {"http://b:2", std::nullopt, ""}},
      {"REQUEST_METHOD hides the http proxy",
       {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "http://a:1"}, {"HTTPS_PROXY", "http://s:3"}},
       {std::nullopt, "http://s:3", ""}},
      {"https from the lower-case name",
       {{"https_proxy", "s:3"}},
       {std::nullopt, "http://s:3", ""}},
      {"ALL_PROXY replaces both",
       {{"HTTP_PROXY", "http://a:1"}, {"ALL_PROXY", "socks5://c:4"}},
       {"socks5://c:4", "socks5://c:4", ""}},
      {"all_proxy when ALL_PROXY is blank",
       {{"ALL_PROXY", "  "}, {"all_proxy", "d:5"}},
       {"http://d:5", "http://d:5", ""}},
      {"blank values ignored", {{"HTTP_PROXY", ""}, {"HTTPS_PROXY", " \t"}}, {}},
      {"NO_PROXY, else no_proxy",
       {{"no_proxy", "example.test"}},
       {std::nullopt, std::nullopt, "example.test"}},
  };
  for (const auto& c : cases) EXPECT_EQ(proxies_from_env(env_of(c.env)), c.want) << c.what;
}

TEST(HttpProxyRules, WindowsInternetSettings) {
  using P = std::optional<SystemProxies>;
  // A server string alone is not enough: with the enable value 0 or absent the result is nullopt.
  EXPECT_EQ(proxies_from_internet_settings(0, "proxy:8080"), P());
  EXPECT_EQ(proxies_from_internet_settings(std::nullopt, "proxy:8080"), P());
  EXPECT_EQ(proxies_from_internet_settings(1, "proxy:8080"),
            P(SystemProxies{"http://proxy:8080", "http://proxy:8080", ""}));
  EXPECT_EQ(proxies_from_internet_settings(1, "http=h:1;https=https://s:2"),
            P(SystemProxies{"http://h:1", "https://s:2", ""}));
  EXPECT_EQ(proxies_from_internet_settings(1, "http=h:1;garbage"), P())
      << "a malformed pair drops all";
  // A list that names neither http nor https gives nullopt, not an empty SystemProxies.
  EXPECT_EQ(proxies_from_internet_settings(1, "ftp=f:1"), P());
}

TEST(HttpProxyRules, BypassList) {
  struct Case {
    const char* list;
    const char* host;
    bool bypass;
  };
  const Case cases[] = {
      {"example.test", "example.test", true},
      {"example.test", "img.example.test", true},
      {".example.test", "img.example.test", true},
      {"example.test", "badexample.test", false},
      {"a.test, b.test", "b.test", true},
      {"*", "anything", true},
      {"10.0.0.0/8", "10.1.2.3", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"::1", "::1", true},
      {"[::1]", "::1", true},
      {"fd00::/8", "fd12::5", true},
      {"fd00::/8", "fe80::1", false},
      {"", "example.test", false},
      {"EXAMPLE.test", "example.TEST", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bypasses_proxy(c.list, c.host), c.bypass) << c.list << " / " << c.host;
}

// What a proxy value must be; the crash-report client shows these reasons.
TEST(HttpProxyRules, ProxyUrls) {
  struct Case {
    const char* value;
    std::string want;  // the URL as used, or "error: " and the reason
  };
  const Case cases[] = {
      {"http://127.0.0.1:3128", "http://127.0.0.1:3128"},
      {" proxy.test:3128 ", "http://proxy.test:3128"},
      {"HTTPS://proxy.test", "HTTPS://proxy.test"},
      {"socks5h://127.0.0.1:1080", "socks5h://127.0.0.1:1080"},
      {"socks4a://127.0.0.1:1080", "socks4a://127.0.0.1:1080"},
      {"gopher://x", "error: unsupported proxy scheme"},
      {"ftp://nowhere", "error: unsupported proxy scheme"},
      {"http://", "error: empty host"},
      {"", "error: empty host"},
  };
  for (const auto& c : cases) {
    auto r = parse_proxy_url(c.value);
    EXPECT_EQ(r ? *r : "error: " + r.error(), c.want) << c.value;
  }
  // The same kinds of unusable value that give parse_proxy_url a reason give nullopt here.
  EXPECT_EQ(normalize_proxy_url(" "), std::nullopt);
  EXPECT_EQ(normalize_proxy_url("gopher://x"), std::nullopt);
}

// The crash-report client's reading: no REQUEST_METHOD or ALL_PROXY, the https proxy falls
// back to the http one, and an unusable value is an error rather than the next variable.
TEST(HttpProxyRules, TheCrashReportClientsEnvironment) {
  // Folds three outcomes into one string: the proxy URL, "(none)" for success without a proxy, and
  // "error: " with the reason.
  auto upload = [](const char* scheme, std::map<std::string, std::string> env) {
    auto r = upload_proxy_from_env(scheme, env_of(std::move(env)));
    return r ? r->value_or("(none)") : "error: " + r.error();
  };
  EXPECT_EQ(upload("https", {}), "(none)");
  EXPECT_EQ(upload("https", {{"ALL_PROXY", "http://a:1"}}), "(none)");
  EXPECT_EQ(upload("http", {{"http_proxy", "http://127.0.0.1:3128"}}), "http://127.0.0.1:3128");
  EXPECT_EQ(upload("https", {{"http_proxy", "http://127.0.0.1:3128"}}), "http://127.0.0.1:3128");
  // An empty value counts as unset, so the lower-case name is read; the gopher value in the next
  // case is set but unusable, and stops the search.
  EXPECT_EQ(upload("http", {{"HTTP_PROXY", ""}, {"http_proxy", "b:2"}}), "http://b:2");
  EXPECT_EQ(upload("https", {{"HTTPS_PROXY", "gopher://x"}, {"https_proxy", "http://s:3"}}),
            "error: unsupported proxy scheme");
  EXPECT_EQ(upload("http", {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "http://a:1"}}),
            "http://a:1");
}

}  // namespace
}  // namespace tovemark::services::http
