/*
 * Finds the user's known folders from environment variables, the user-dirs.dirs file and fixed
 * defaults. The variables come from a caller's lookup function or, without one, from the process
 * environment. A folder that cannot be determined gives nullopt; nothing here checks that a
 * returned folder exists.
 */
#include <cstdlib>
#include <fstream>

#include "platform/platform.h"

namespace tovemark::platform {

namespace {

// An absolute path from an XDG variable; relative values are ignored as the XDG rules say.
std::optional<std::filesystem::path> absolute_or_none(const std::optional<std::string>& v) {
  // Unset, empty and relative values are treated alike, so the caller falls through to its
  // default.
  if (!v || v->empty() || (*v)[0] != '/') return std::nullopt;
  return std::filesystem::path(*v);
}

// Reads XDG_<NAME>_DIR from user-dirs.dirs ("$HOME/Documents" or an absolute path).
std::optional<std::filesystem::path> user_dir(const std::filesystem::path& config,
                                              const std::filesystem::path& home,
                                              const std::string& key) {
  // If the file is missing, the first read fails and the result is nullopt, which leads to the
  // default name.
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    // The "=" is part of the match, so a key that is merely the start of a longer one does not
    // count. Comment lines fail the test too.
    if (line.rfind(key + "=", 0) != 0) continue;
    std::string value = line.substr(key.size() + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // "$HOME/Documents" is cut at 6, leaving "Documents". With its slash the rest would be an
    // absolute path and would replace `home` when joined. A bare "$HOME" is cut at 5, leaving
    // nothing.
    if (value.rfind("$HOME", 0) == 0) return home / value.substr(value.size() > 5 ? 6 : 5);
    if (!value.empty() && value[0] == '/') return std::filesystem::path(value);
    // The first matching line decides: an unusable value ends the search, and later lines for the
    // same key are not read.
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> xdg_known_folder(
    KnownFolder folder, const std::function<std::optional<std::string>(const char*)>& env_in) {
  auto env = [&](const char* name) -> std::optional<std::string> {
    if (env_in) return env_in(name);
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  };
  auto home = absolute_or_none(env("HOME"));
  auto under_home = [&](const char* rel) -> std::optional<std::filesystem::path> {
    if (!home) return std::nullopt;
    return *home / rel;
  };
  auto config = [&]() {
    if (auto p = absolute_or_none(env("XDG_CONFIG_HOME"))) return p;
    return under_home(".config");
  };
  auto special = [&](const char* key,
                     const char* fallback) -> std::optional<std::filesystem::path> {
    // Needed even when the file holds an absolute path, so without HOME none of these folders is
    // found.
    if (!home) return std::nullopt;
    if (auto c = config())
      if (auto p = user_dir(*c, *home, key)) return p;
    if (!fallback) return std::nullopt;
    return *home / fallback;
  };
  switch (folder) {
    case KnownFolder::RoamingData:
      return config();
    case KnownFolder::LocalData:
      if (auto p = absolute_or_none(env("XDG_DATA_HOME"))) return p;
      return under_home(".local/share");
    case KnownFolder::Cache:
      if (auto p = absolute_or_none(env("XDG_CACHE_HOME"))) return p;
      return under_home(".cache");
    case KnownFolder::Temp:
      if (auto p = absolute_or_none(env("TMPDIR"))) return p;
      // Needs no HOME, so a temporary folder is always returned.
      return std::filesystem::path("/tmp");
    case KnownFolder::Home:
      return home;
    case KnownFolder::Desktop:
      return special("XDG_DESKTOP_DIR", "Desktop");
    case KnownFolder::Documents:
      return special("XDG_DOCUMENTS_DIR", "Documents");
    case KnownFolder::Downloads:
      return special("XDG_DOWNLOAD_DIR", "Downloads");
    case KnownFolder::Music:
      return special("XDG_MUSIC_DIR", "Music");
    case KnownFolder::Pictures:
      return special("XDG_PICTURES_DIR", "Pictures");
    case KnownFolder::Public:
      return special("XDG_PUBLICSHARE_DIR", "Public");
    case KnownFolder::Templates:
      return special("XDG_TEMPLATES_DIR", "Templates");
    case KnownFolder::Videos:
      return special("XDG_VIDEOS_DIR", "Videos");
    case KnownFolder::Runtime:
      // There is no default: without an absolute value the caller gets nullopt.
      return absolute_or_none(env("XDG_RUNTIME_DIR"));
    case KnownFolder::Executable:
      return std::nullopt;  // answered by the implementations from current_executable()
  }
  return std::nullopt;
}

}  // namespace tovemark::platform
