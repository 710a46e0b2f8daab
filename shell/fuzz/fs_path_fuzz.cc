// Path resolution and the scope test on a real data folder that holds links (into itself,
// out of it, dangling, in a loop) while another thread keeps swapping a folder inside for a
// link to one outside. Any path text and base directory resolve or fail with a text, what
// passes lies below the data folder, and what is opened through it is never outside.
//
// Input: the base directory byte (under 24: that number; else none), a repeat count byte, then
// the path text, repeated that many times so that short inputs make long paths.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "services/fs_path.h"

using namespace tovemark::services::fs;

namespace {

struct Tree {
  std::string root, app, outside;
  std::set<uint64_t> outside_inodes;  // everything outside (one file system: /tmp)
};

void make_file(const std::string& path, const char* text) {
  if (FILE* f = std::fopen(path.c_str(), "w")) {
    std::fputs(text, f);
    std::fclose(f);
  }
}

const Tree& tree() {
  static const Tree t = [] {
    Tree t;
    char tmpl[] = "/tmp/fs-path-fuzz-XXXXXX";
    t.root = ::mkdtemp(tmpl);
    std::string config = t.root + "/config";
    t.app = config + "/com.plovern.tovemark";
    t.outside = t.root + "/outside";
    for (const auto& d : {config, t.app, t.app + "/cache", t.app + "/d", t.outside,
                          t.outside + "/sub", t.root + "/cwd"})
      ::mkdir(d.c_str(), 0700);
    make_file(t.app + "/cache/a.png", "inside");
    make_file(t.app + "/d/f", "inside");
    make_file(t.outside + "/secret", "outside");
    make_file(t.outside + "/sub/f", "outside");
    (void)!::symlink((t.app + "/cache").c_str(), (t.app + "/in").c_str());
    (void)!::symlink("cache/a.png", (t.app + "/rel-in").c_str());
    (void)!::symlink(t.outside.c_str(), (t.app + "/out").c_str());
    (void)!::symlink("../../outside/secret", (t.app + "/rel-out").c_str());
    (void)!::symlink("cache/../../../outside", (t.app + "/climb").c_str());
    (void)!::symlink((t.outside + "/none").c_str(), (t.app + "/dangling").c_str());
    (void)!::symlink("loop", (t.app + "/loop").c_str());
    (void)!::symlink((t.app + "/cache").c_str(), (t.outside + "/back-in").c_str());
    (void)!::symlink(t.outside.c_str(), (t.app + "/swap").c_str());
    for (const auto& p :
         {t.outside, t.outside + "/secret", t.outside + "/sub", t.outside + "/sub/f"}) {
      struct stat st {};
      if (::stat(p.c_str(), &st) == 0) t.outside_inodes.insert(st.st_ino);
    }
    // Another program renaming "d" and the link "swap" into each other's place until the end.
    static std::atomic<bool> stop{false};
    static std::thread swapper([app = t.app] {
      const std::string d = app + "/d", swap = app + "/swap", parked = app + "/parked";
      while (!stop) {
        std::rename(d.c_str(), parked.c_str());
        std::rename(swap.c_str(), d.c_str());
        std::rename(d.c_str(), swap.c_str());
        std::rename(parked.c_str(), d.c_str());
      }
    });
    static std::string root = t.root;
    std::atexit([] {
      stop = true;
      swapper.join();
      std::error_code ignored;
      std::filesystem::remove_all(root, ignored);
    });
    return t;
  }();
  return t;
}

const PathContext& context() {
  static const PathContext ctx = [] {
    PathContext c;
    c.identifier = "com.plovern.tovemark";
    c.known_folder = [](tovemark::platform::KnownFolder f) -> std::optional<std::string> {
      if (f == tovemark::platform::KnownFolder::RoamingData) return tree().root + "/config";
      if (f == tovemark::platform::KnownFolder::Home) return tree().root;
      if (f == tovemark::platform::KnownFolder::Temp) return tree().outside;
      return std::nullopt;
    };
    c.current_directory = [] { return tree().root + "/cwd"; };
    return c;
  }();
  return ctx;
}

bool below_app(const std::string& text) { return text.rfind(tree().app + "/", 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::optional<uint16_t> base;
  if (data[0] < 24) base = data[0];
  std::string unit(reinterpret_cast<const char*>(data + 2), size - 2);
  std::string text;
  for (int i = 0; i <= data[1] && text.size() <= kMaxPathBytes + 1; ++i) text += unit;
  static const auto scope = FsScope::build({tovemark::Json("$APPDATA/**")}, {}, context());
  auto resolved = resolve_path(text, base, context());
  if (!resolved) return 0;
  if (has_parent_component(text)) __builtin_trap();
  if (text.size() > kMaxPathBytes) __builtin_trap();
  auto checked = scope->check(*resolved, context());
  if (!checked) return 0;
  if (!below_app(checked->entry().text()) || !below_app(checked->target().text())) __builtin_trap();
  // Whatever was swapped meanwhile, what opens is not outside.
  if (auto f = checked->target().open(tovemark::platform::OpenFlags{})) {
    auto st = (*f)->stat();
    if (st && tree().outside_inodes.count(st->ino)) __builtin_trap();
  }
  return 0;
}
