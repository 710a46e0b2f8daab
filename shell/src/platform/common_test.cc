/*
 * Checks the folder lookup and the detached program start against real files in scratch folders.
 * The lookup gets its variables from a map, so the process environment stays unchanged. Each test
 * removes its folder at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "platform/platform.h"
#include "platform/posix.h"

namespace tovemark::platform {
namespace {

namespace fs = std::filesystem;

TEST(KnownFolders, FollowTheXdgVariablesWithTheirDefaults) {
  fs::path home = fs::temp_directory_path() / "tovemark-folders-test";
  // The folder must really exist, because user-dirs.dirs is read from disk and not through the
  // lookup function.
  fs::create_directories(home / ".config");
  std::ofstream(home / ".config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                 << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                                 << "XDG_DOWNLOAD_DIR=\"/srv/downloads\"\n"
                                                 << "XDG_MUSIC_DIR=\"relative/ignored\"\n";
  // Captured by reference in `lookup`, so later changes to the map take effect on the next call.
  std::map<std::string, std::string> env{{"HOME", home.string()}};
  auto lookup = [&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  struct Case {
    KnownFolder folder;
    std::optional<fs::path> want;
  } defaults[] = {
      {KnownFolder::RoamingData, home / ".config"},
      {KnownFolder::LocalData, home / ".local/share"},
      {KnownFolder::Cache, home / ".cache"},
      {KnownFolder::Temp, fs::path("/tmp")},
      {KnownFolder::Home, home},
      {KnownFolder::Documents, home / "Dokumente"},
      {KnownFolder::Downloads, fs::path("/srv/downloads")},
      {KnownFolder::Music, home / "Music"},  // an unusable entry: the default
      {KnownFolder::Pictures, home / "Pictures"},
      {KnownFolder::Runtime, std::nullopt},
  };
  for (const auto& c : defaults)
    EXPECT_EQ(xdg_known_folder(c.folder, lookup), c.want) << int(c.folder);

  // This also moves the place where user-dirs.dirs is looked for, so the entries from that file
  // had to be checked before.
  env["XDG_CONFIG_HOME"] = "/cfg";
  env["XDG_DATA_HOME"] = "/data";
  env["XDG_CACHE_HOME"] = "relative";  // not absolute: ignored
  env["TMPDIR"] = "/var/tmp";
  env["XDG_RUNTIME_DIR"] = "/run/user/1";
  EXPECT_EQ(xdg_known_folder(KnownFolder::RoamingData, lookup), fs::path("/cfg"));
  EXPECT_EQ(xdg_known_folder(KnownFolder::LocalData, lookup), fs::path("/data"));
  EXPECT_EQ(xdg_known_folder(KnownFolder::Cache, lookup), home / ".cache");
  EXPECT_EQ(xdg_known_folder(KnownFolder::Temp, lookup), fs::path("/var/tmp"));
  EXPECT_EQ(xdg_known_folder(KnownFolder::Runtime, lookup), fs::path("/run/user/1"));
  // The roaming and local folders never coincide by default.
  env.clear();
  env["HOME"] = home.string();
  EXPECT_NE(xdg_known_folder(KnownFolder::RoamingData, lookup),
            xdg_known_folder(KnownFolder::LocalData, lookup));
  env.clear();
  // With no variables at all there is no home to fall back on.
  EXPECT_EQ(xdg_known_folder(KnownFolder::Home, lookup), std::nullopt);
  fs::remove_all(home);
}

TEST(Spawn, StartsDetachedInItsFolderAndReportsProgramsThatCannotRun) {
  fs::path dir = fs::temp_directory_path() / "tovemark-spawn-test";
  fs::remove_all(dir);
  fs::create_directories(dir);
  // "out.txt" is relative, so it appears in `dir` only if the child was really started there.
  ASSERT_TRUE(posix_spawn_detached("/bin/sh", {"-c", "pwd > out.txt"}, dir));
  // The start does not wait for the program, so the test polls, for at most 200 times 10 ms, or
  // about 2 seconds.
  for (int i = 0; i < 200 && !fs::exists(dir / "out.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The shell creates the file before pwd writes to it, so its existence alone does not mean the
  // line is there.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string line;
  std::getline(std::ifstream(dir / "out.txt") >> std::ws, line);
  EXPECT_EQ(fs::path(line), dir);
  // The program cannot be run, yet the caller learns of it from the returned error with the
  // system's own text.
  auto missing = posix_spawn_detached(dir / "no-such-program", {}, {});
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  // A start folder that does not exist is an error too; the program is not run somewhere else
  // instead.
  EXPECT_FALSE(posix_spawn_detached("/bin/true", {}, dir / "no-such-folder"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tovemark::platform
