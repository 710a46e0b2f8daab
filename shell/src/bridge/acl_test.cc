/*
 * Pins down the access list that compiled_in() builds: how many commands each service gets, how
 * many grants and which scope a key resolves to, and which callers are turned away. Each
 * AccessList test builds its own list, so no state passes from one test to the next. The glob
 * matcher for labels is tested on its own at the end.
 */
#include "bridge/acl.h"

#include <gtest/gtest.h>

namespace tovemark::bridge {
namespace {

TEST(AccessList, GrantsTheCompiledInCommandsPerService) {
  AccessList acl = AccessList::compiled_in();
  std::map<std::string, int> per_service;
  for (const auto& [key, grants] : acl.allowed()) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    // "plugin:" is 7 characters long, so the service name runs from index 7 to the bar. In
    // "plugin:fs|read_file" the bar is at 9, which gives substr(7, 2), "fs". The assertion above
    // guarantees the prefix that this arithmetic relies on.
    per_service[key.substr(7, key.find('|') - 7)]++;
  }
  // These counts add up to the 123 keys checked below, so adding or removing a command means
  // changing both its service's count and the total.
  std::map<std::string, int> expected = {{"app", 3},       {"clipboard-manager", 1},
                                         {"deep-link", 1}, {"event", 4},
                                         {"fs", 24},       {"http", 4},
                                         {"image", 5},     {"menu", 22},
                                         {"path", 8},      {"process", 2},
                                         {"resources", 1}, {"sentry", 2},
                                         {"shell", 1},     {"tray", 11},
                                         {"updater", 4},   {"window-state", 2},
                                         {"window", 28}};
  EXPECT_EQ(per_service, expected);
  EXPECT_EQ(acl.allowed().size(), 123u);
  EXPECT_TRUE(acl.denied().empty());
  // Byte order of the keys: "-" sorts before "|".
  auto ws = acl.allowed().find("plugin:window-state|restore_state");
  auto w = acl.allowed().find("plugin:window|close");
  // Map iterators have no less-than operator, so their distances from begin() are compared
  // instead.
  EXPECT_LT(std::distance(acl.allowed().begin(), ws), std::distance(acl.allowed().begin(), w));
}

TEST(AccessList, GrantsPerKeyAndScopes) {
  AccessList acl = AccessList::compiled_in();
  struct Case {
    const char* key;
    size_t grants;
    std::optional<std::uint64_t> scope;
  } cases[] = {
      {"plugin:app|name", 1, std::nullopt},       {"plugin:deep-link|get_current", 2, std::nullopt},
      {"plugin:sentry|event", 2, std::nullopt},   {"plugin:sentry|breadcrumb", 2, std::nullopt},
      {"plugin:fs|read_file", 1, kScopeFsRead},   {"plugin:fs|watch", 1, kScopeFsRead},
      {"plugin:fs|write_file", 1, kScopeFsWrite}, {"plugin:fs|mkdir", 1, kScopeFsWrite},
      {"plugin:http|fetch", 1, kScopeHttp},       {"plugin:http|fetch_cancel", 1, kScopeHttp},
  };
  for (const auto& c : cases) {
    auto grants = acl.resolve(c.key, "main", "main", true, "app://localhost");
    ASSERT_TRUE(grants) << c.key;
    EXPECT_EQ(grants->size(), c.grants) << c.key;
    // The scope is compared on each grant, so where a key has two grants, as "plugin:sentry|event"
    // does, both must be without a scope.
    for (const auto& g : *grants) EXPECT_EQ(g.scope, c.scope) << c.key;
  }
  for (std::uint64_t id : {kScopeFsRead, kScopeFsWrite}) {
    // command_scope returns a pointer that is null for an unknown id; the assertion ends the test
    // before the lines below dereference it.
    ASSERT_TRUE(acl.command_scope(id));
    const std::vector<nlohmann::json> appdata = {{{"path", "$APPDATA/**"}}};
    EXPECT_EQ(acl.command_scope(id)->allow, appdata);
    EXPECT_EQ(acl.command_scope(id)->allow[0].dump(), R"({"path":"$APPDATA/**"})");
    EXPECT_TRUE(acl.command_scope(id)->deny.empty());
  }
  const std::vector<nlohmann::json> https = {{{"url", "https://*"}}};
  EXPECT_EQ(acl.command_scope(kScopeHttp)->allow, https);
  // The list's scope ids are 1 to 3, so 4 is the first id without an entry.
  EXPECT_EQ(acl.command_scope(4), nullptr);
  EXPECT_TRUE(acl.global_scope("clipboard-manager").allow.empty());
  EXPECT_TRUE(acl.global_scope("fs").allow.empty());
  EXPECT_FALSE(acl.has_app_manifest());
}

TEST(AccessList, RefusesOtherCallers) {
  AccessList acl = AccessList::compiled_in();
  struct Case {
    const char* key;
    const char* window;
    bool local;
  } cases[] = {
      {"plugin:app|name", "main", false},  // remote origin
      {"plugin:app|name", "other", true},  // other window
      {"plugin:app|name", "main2", true},  // "main" is no prefix pattern
      {"plugin:App|name", "main", true},   // letter case
      {"plugin:window|set_fullscreen", "main", true},
      {"plugin:window|show", "main", true},
      {"plugin:webview|print", "main", true},
      {"plugin:window-state|filename", "main", true},
      {"plugin:shell|execute", "main", true},
      {"plugin:clipboard-manager|read_text", "main", true},
      {"plugin:app|app_show", "main", true},
      {"show_main_window", "main", true},  // application commands are not in the list
  };
  // A refusal has to be nullopt; an empty vector of grants would not compare equal. The URL is the
  // same for all rows, so only the flag in the row tells local callers from the remote one.
  for (const auto& c : cases)
    EXPECT_EQ(acl.resolve(c.key, c.window, "main", c.local, "http://evil.example"), std::nullopt)
        << c.key << " " << c.window;
}

TEST(Glob, MatchesLabels) {
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "Main"));
  EXPECT_TRUE(glob_match("ma*", "main"));
  EXPECT_TRUE(glob_match("m?in", "main"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_FALSE(glob_match("", "main"));
  // The first star takes "m" and the second takes "i", so a match needs stars that can stretch
  // over text in the middle.
  EXPECT_TRUE(glob_match("*a*n", "main"));
}

}  // namespace
}  // namespace tovemark::bridge
