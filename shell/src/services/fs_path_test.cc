/*
 * Tests path resolution, the scope test and the glob rules against a real folder tree with
 * symbolic links. The fixture builds an application folder, a folder outside it and links between
 * the two, and hands their places to the code through a PathContext, so no folder of the user is
 * involved. Its check() helper runs a text through resolve_path(), FsScope::build() and
 * FsScope::allows() in that order and gives back one string, which lets a table of cases state its
 * results. One test changes the tree between check and use to show what a checked path holds on
 * to.
 */
#include "services/fs_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace tovemark::services::fs {
namespace {

namespace stdfs = std::filesystem;

class FsPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run at the same time out of each other's folders.
    root_ = stdfs::temp_directory_path() /
            ("tovemark-fspath-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    stdfs::remove_all(root_);
    // `roaming_name_` is read here, so a derived fixture has to set it in its constructor.
    config_ = root_ / roaming_name_;
    app_ = config_ / "com.plovern.tovemark";
    stdfs::create_directories(app_ / "cache");
    stdfs::create_directories(root_ / "outside");
    // Differs from the application folder only in letter case, to show that the scope tells the
    // two apart.
    stdfs::create_directories(config_ / "COM.PLOVERN.TOVEMARK");
    std::ofstream(app_ / "cache" / "a.png") << "png";
    std::ofstream(root_ / "outside" / "secret") << "s";
    // The links cover the ways across the border: a file outside, a file inside, a whole folder
    // outside, a target that doesn't exist, and one from outside back in.
    stdfs::create_symlink(root_ / "outside" / "secret", app_ / "to-outside");
    stdfs::create_symlink(app_ / "cache" / "a.png", app_ / "to-inside");
    stdfs::create_symlink(root_ / "outside", app_ / "outdir");
    stdfs::create_symlink(root_ / "outside" / "not-yet", app_ / "dangling");
    stdfs::create_symlink(app_ / "cache" / "a.png", root_ / "outside" / "back-in");
    cwd_ = root_.string();
    ctx_.identifier = "com.plovern.tovemark";
    // Only two folders are known. Any other base directory gives nullopt, which resolve_path()
    // reports as "unknown path".
    ctx_.known_folder = [this](platform::KnownFolder f) -> std::optional<std::string> {
      if (f == platform::KnownFolder::RoamingData) return config_.string();
      if (f == platform::KnownFolder::Home) return root_.string();
      return std::nullopt;
    };
    ctx_.current_directory = [this] { return cwd_; };
  }
  void TearDown() override { stdfs::remove_all(root_); }

  // "ok" when the path resolves and the scope "$APPDATA/**" admits it; else the error text.
  std::string check(const std::string& text, std::optional<uint16_t> base) {
    auto resolved = resolve_path(text, base, ctx_);
    if (!resolved) return resolved.error();
    auto scope = FsScope::build({Json{{"path", "$APPDATA/**"}}}, {}, ctx_);
    if (!scope) return scope.error();
    return scope->allows(*resolved, ctx_) ? "ok" : "forbidden path: " + *resolved;
  }

  // The name of the folder that holds the application folder.
  std::string roaming_name_ = "config";
  stdfs::path root_, config_, app_;
  std::string cwd_;
  PathContext ctx_;
};

TEST_F(FsPathTest, ResolutionAndScope) {
  const std::string app = app_.string();
  struct Case {
    std::string text;
    std::optional<uint16_t> base;
    std::string want;  // "ok" or the error text
  };
  // Base 14 is "$APPDATA" and 13 is "$APPCONFIG", which are the same folder here. The numbers 19,
  // 20 and 22 have no folder in the table, while 2 has one that this context doesn't supply. A
  // resolved text appears in messages as it was built, so empty text with base 14 shows as the
  // folder plus "/".
  const Case cases[] = {
      {"cache/a.png", 14, "ok"},
      {"cache\\a.png", 14, "ok"},
      {"cache/new.png", 14, "ok"},
      {"new-folder/deeper/new.png", 14, "ok"},
      {"cache/a.png", 13, "ok"},
      {app + "/cache/a.png", std::nullopt, "ok"},
      {app + "/cache/a.png", 14, "ok"},  // an absolute path replaces the folder
      {"config/com.plovern.tovemark/cache/a.png", std::nullopt, "ok"},  // from the current folder
      {"cache/a.png", std::nullopt, "forbidden path: cache/a.png"},
      {"cache/../x.png", 14, std::string(kTraverseText)},
      {"..\\x.png", 14, std::string(kTraverseText)},
      {"", 14, "forbidden path: " + app + "/"},  // the folder itself
      {"to-outside", 14, "forbidden path: " + app + "/to-outside"},
      {"to-inside", 14, "ok"},
      {"outdir/secret", 14, "forbidden path: " + app + "/outdir/secret"},
      {"outdir/new.png", 14, "forbidden path: " + app + "/outdir/new.png"},
      {"dangling", 14, "forbidden path: " + app + "/dangling"},
      // A link outside that leads in: what the command would work on (the link) is outside.
      {(root_ / "outside" / "back-in").string(), std::nullopt,
       "forbidden path: " + (root_ / "outside" / "back-in").string()},
      {"outdir/back-in", 14, "forbidden path: " + app + "/outdir/back-in"},
      {(config_ / "COM.PLOVERN.TOVEMARK" / "x").string(), std::nullopt,
       "forbidden path: " + (config_ / "COM.PLOVERN.TOVEMARK" / "x").string()},
      {"file://" + app + "/cache/a.png", std::nullopt, "ok"},
      {"file://localhost" + app + "/cache/a.png", std::nullopt, "ok"},
      {"file://" + app + "/cache/a%2Epng", std::nullopt, "ok"},
      {"file://" + app + "/cache/%2E%2E/x", std::nullopt, std::string(kTraverseText)},
      {"file://server" + app + "/a.png", std::nullopt, "forbidden path: //server" + app + "/a.png"},
      {"file://bad host/x", std::nullopt, "invalid domain character"},
      {"cache/a.png", 19, "unknown path"},
      {"cache/a.png", 20, "unknown path"},
      {"cache/a.png", 22, "unknown path"},
      {"x", 2, "unknown path"},  // a known folder the system does not give
  };
  // A case without a base directory is printed as base 0, which is no valid number.
  for (const auto& c : cases)
    EXPECT_EQ(check(c.text, c.base), c.want) << c.text << " base " << c.base.value_or(0);
  EXPECT_FALSE(is_base_directory(0));
  EXPECT_FALSE(is_base_directory(24));
  EXPECT_TRUE(is_base_directory(23));
  EXPECT_EQ(invalid_base_directory_text(24),
            "invalid value: 24, expected one of: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, "
            "15, 16, 17, 18, 19, 20, 21, 22, 23");
}

// What passed the test is what is used: a folder swapped for a link to one outside after the
// test changes nothing of what is opened, created or removed inside it, and a link put in
// place of the final name is refused, not followed.
TEST_F(FsPathTest, WhatWasCheckedIsWhatIsUsed) {
  // The folder and its file exist before the checks, and a file of the same name with other
  // contents lies outside, so the text read later tells which one was opened.
  stdfs::create_directories(app_ / "d");
  std::ofstream(app_ / "d" / "f") << "inside";
  std::ofstream(root_ / "outside" / "f") << "outside";
  auto scope = FsScope::build({Json("$APPDATA/**")}, {}, ctx_);
  ASSERT_TRUE(scope);
  // All four checks are made while "d" is still a real folder; what follows uses only these
  // results.
  auto read = scope->check((app_ / "d" / "f").string(), ctx_);
  auto create = scope->check((app_ / "d" / "new").string(), ctx_);
  auto folder = scope->check((app_ / "d").string(), ctx_);
  auto remove = scope->check((app_ / "d" / "f").string(), ctx_);
  ASSERT_TRUE(read && create && folder && remove);
  EXPECT_EQ(read->target().text(), (app_ / "d" / "f").string());

  // From here on the path text leads outside, while the checked folder lives on under the name
  // "parked".
  stdfs::rename(app_ / "d", app_ / "parked");
  stdfs::create_symlink(root_ / "outside", app_ / "d");
  auto file = read->target().open(platform::OpenFlags{});
  ASSERT_TRUE(file) << file.error();
  char buf[16] = {};
  auto n = (*file)->read(reinterpret_cast<uint8_t*>(buf), sizeof buf);
  EXPECT_EQ(std::string(buf, n ? *n : 0), "inside");
  platform::OpenFlags writing;
  // "new" didn't exist when it was checked; it is created in the folder that was checked, now
  // "parked".
  writing.write = writing.create = true;
  ASSERT_TRUE(create->target().open(writing));
  EXPECT_TRUE(stdfs::exists(app_ / "parked" / "new"));
  // The folder itself swapped for a link: refused, not followed.
  auto listed = folder->target().list();
  ASSERT_FALSE(listed);
  // The checked name is "d" itself, which is now a link, so listing fails instead of showing the
  // outside folder.
  EXPECT_EQ(listed.error(), "Not a directory (os error 20)");
  ASSERT_TRUE(remove->entry().remove_file());
  EXPECT_TRUE(stdfs::exists(root_ / "outside" / "f"));
  std::set<std::string> outside;
  for (const auto& e : stdfs::directory_iterator(root_ / "outside"))
    outside.insert(e.path().filename());
  // No "new" has appeared and "f" is still there, so neither the create nor the removal went
  // through the link.
  EXPECT_EQ(outside, (std::set<std::string>{"secret", "back-in", "f"}));

  // The final name made a link after the test: refused, not followed.
  std::ofstream(app_ / "parked" / "g") << "g";
  // Removes only the link, then puts the real folder back under its old name for the last part.
  stdfs::remove(app_ / "d");
  stdfs::rename(app_ / "parked", app_ / "d");
  // The file is a plain one when it is checked; it is replaced by a link just before the open.
  auto g = scope->check((app_ / "d" / "g").string(), ctx_);
  ASSERT_TRUE(g);
  stdfs::remove(app_ / "d" / "g");
  stdfs::create_symlink(root_ / "outside" / "f", app_ / "d" / "g");
  auto through = g->target().open(platform::OpenFlags{});
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error(), "Too many levels of symbolic links (os error 40)");
}

TEST_F(FsPathTest, ResourceFolderKeepsEveryComponentBelowIt) {
  // Replaces the fixture's callback with one that knows only the executable's folder. Nothing has
  // to exist there, as resolve_path() only builds text.
  ctx_.known_folder = [](platform::KnownFolder f) -> std::optional<std::string> {
    if (f == platform::KnownFolder::Executable) return "/opt/tovemark";
    return std::nullopt;
  };
  // An absolute path stays below the folder behind "_root_", and the "." component is dropped.
  EXPECT_EQ(*resolve_path("/etc/./passwd", 11, ctx_), "/opt/tovemark/_root_/etc/passwd");
  EXPECT_EQ(*resolve_path("icons\\a.png", 11, ctx_), "/opt/tovemark/icons/a.png");
}

TEST_F(FsPathTest, ScopeEntriesOfEveryShape) {
  EXPECT_TRUE(FsScope::build({Json("$APPDATA/**")}, {}, ctx_));
  // An object without a "path" text is an error, not an entry to skip.
  auto bad = FsScope::build({Json{{"url", "x"}}}, {}, ctx_);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "data did not match any variant of untagged enum EntryRaw");
  // A variable without a folder fails the build; as plain text it would give a scope that silently
  // matches nothing.
  auto unknown = FsScope::build({Json("$EXE/**")}, {}, ctx_);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "unknown path");
  // The bracket is never closed. Only the error's beginning is compared, because the position
  // depends on the length of the temporary folder's path.
  auto glob = FsScope::build({Json("$APPDATA/[a")}, {}, ctx_);
  ASSERT_FALSE(glob);
  EXPECT_TRUE(glob.error().starts_with("invalid glob pattern: Pattern syntax error near position"))
      << glob.error();

  // A deny entry wins over the allow entry.
  auto scope = FsScope::build({Json("$APPDATA/**")}, {Json("$APPDATA/cache/*")}, ctx_);
  ASSERT_TRUE(scope);
  // Both lists match "a.png", so this refusal comes from the deny entry. "other.png" is matched by
  // the allow entry alone and needn't exist.
  EXPECT_FALSE(scope->allows((app_ / "cache" / "a.png").string(), ctx_));
  EXPECT_TRUE(scope->allows((app_ / "other.png").string(), ctx_));
}

class FsPathGlobFolderTest : public FsPathTest {
 protected:
  // Runs before SetUp(), which then creates the folder under this name.
  FsPathGlobFolderTest() { roaming_name_ = "cfg*"; }
};

TEST_F(FsPathGlobFolderTest, GlobCharactersInTheFolderAreLiteral) {
  // An unescaped "cfg*" in the pattern would match this sibling too.
  stdfs::create_directories(root_ / "cfgX" / "com.plovern.tovemark");
  // "a.png" exists in neither folder, so the two results differ by the pattern and not by what is
  // on disk.
  EXPECT_EQ(check("a.png", 14), "ok");
  std::string sibling = (root_ / "cfgX" / "com.plovern.tovemark" / "a.png").string();
  EXPECT_EQ(check(sibling, std::nullopt), "forbidden path: " + sibling);
}

TEST(FsGlob, Rules) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  };
  const Case cases[] = {
      {"/a/**", "/a/b", true},     {"/a/**", "/a/b/c/d", true},  {"/a/**", "/a", false},
      {"/a/**", "/a/", false},     {"/a/**/z", "/a/z", true},    {"/a/**/z", "/a/b/c/z", true},
      {"/a/*", "/a/b", true},      {"/a/*", "/a/b/c", false},    {"/a/*.png", "/a/.x.png", true},
      {"/a/?", "/a/é", true},      {"/a/?", "/a/bc", false},     {"/a/[bc]", "/a/c", true},
      {"/a/[!bc]", "/a/c", false}, {"/a/[a-c]x", "/a/bx", true}, {"\\a\\b", "/a/b", true},
      {"/a/b", "\\a\\b", true},    {"/A/b", "/a/b", false},      {"/a/[[]x]", "/a/[x]", true},
      {"/a/[*]", "/a/*", true},    {"/a/[*]", "/a/b", false},    {"a/b", "/a/b", false},
      {"/a//b", "/a/b", true},
  };
  for (const auto& c : cases) {
    auto g = Glob::compile(c.pattern);
    ASSERT_TRUE(g) << c.pattern << ": " << g.error();
    EXPECT_EQ(g->matches(c.path), c.match) << c.pattern << " ~ " << c.path;
  }
  // "**" has to be a whole component, a bracket has to be closed, and a range has to run upwards.
  for (const char* bad : {"/a/***", "/a/b**", "/a/**b", "/a/[b", "/a/[z-a]"})
    EXPECT_FALSE(Glob::compile(bad)) << bad;
  // Each special character gets its own bracket: "[" becomes "[[]" and "]" becomes "[]]", so the
  // result matches only the original text.
  EXPECT_EQ(glob_escape("/x[1]*?"), "/x[[]1[]][*][?]");
}

}  // namespace
}  // namespace tovemark::services::fs
