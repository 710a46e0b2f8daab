// Path arguments of the file-system commands: base directories, "file:" URLs, the ".."
// refusal, and the scope test against the command's "$APPDATA/**"-style entries.
//
//   PathContext ctx = path_context(app);          // folders, identifier, current directory
//   auto path = resolve_path(text, base_dir, ctx); // the resolved text, or an error text
//   auto scope = FsScope::build(allow, deny, ctx); // the command's allow/deny values
//   auto checked = scope->check(*path, ctx);       // nullopt -> "forbidden path: " + *path
//   checked->target().open(...)                    // works on what the test judged
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/result.h"
#include "services/glob.h"

namespace tovemark::services::fs {

inline constexpr std::string_view kTraverseText =
    "cannot traverse directory, rewrite the path without the use of `../`";

// Longer path texts are refused before any work: the longest path the system's file API
// takes, and a bound on its components.
inline constexpr size_t kMaxPathBytes = 32767;
inline constexpr size_t kMaxPathComponents = 4096;

struct PathContext {
  std::function<std::optional<std::string>(platform::KnownFolder)> known_folder;
  std::string identifier;
  std::function<std::string()> current_directory;
};

// 1 to 23 (`Audio` ... `Template`).
bool is_base_directory(uint64_t number);
// "invalid value: 0, expected one of: 1, 2, ..., 23"
std::string invalid_base_directory_text(const Json& number);
// The folder of a base directory; nullopt for one this platform has none of.
std::optional<std::string> base_directory_folder(uint16_t number, const PathContext& ctx);
// The base directory named by a scope variable ("$APPDATA" -> 14).
std::optional<uint16_t> base_directory_of_variable(std::string_view variable);

// Whether a path text has a ".." component (either separator).
bool has_parent_component(std::string_view text);
// Whether the text is a "file:" URL (its first component is exactly "file:").
bool is_file_url(std::string_view text);
// The local path a "file:" URL names, or the error text.
Result<std::string> file_url_to_path(std::string_view url);

// Steps 1-3 of resolution: length bounds, parent test, "file:" URL, base directory. The result is
// the text shown in messages; disk_path() gives what the system is asked for.
Result<std::string> resolve_path(std::string_view text, std::optional<uint16_t> base_dir,
                                 const PathContext& ctx);
// "\" separators become "/" and a relative path is taken from the current directory.
std::string disk_path(std::string_view resolved, const PathContext& ctx);

// A path that passed the scope test, as the test reached it: the entry itself (a link at
// the end not followed) and, when that is a link, where the links at the end lead. Both were
// judged, and commands work on them, not on the text again.
class CheckedPath {
 public:
  CheckedPath(platform::PinnedPath entry, std::optional<platform::PinnedPath> target)
      : entry_(std::move(entry)), target_(std::move(target)) {}
  // For what works on the entry: lstat, remove, rename.
  const platform::PinnedPath& entry() const { return entry_; }
  // For what works on what the entry names: stat, open, read, write, list, copy.
  const platform::PinnedPath& target() const { return target_ ? *target_ : entry_; }

 private:
  platform::PinnedPath entry_;
  std::optional<platform::PinnedPath> target_;
};

// The scope of one call: its allowed and denied patterns.
class FsScope {
 public:
  // `allow` and `deny` are the raw entries (a path text or {"path": text}).
  static Result<FsScope> build(const std::vector<Json>& allow, const std::vector<Json>& deny,
                               const PathContext& ctx);
  // The scope test for a resolved path: the entry and where links at its end lead, each
  // link-free and made canonical as far as it exists, must both be allowed. Nullopt: refused.
  std::optional<CheckedPath> check(std::string_view resolved, const PathContext& ctx) const;
  bool allows(std::string_view resolved, const PathContext& ctx) const {
    return check(resolved, ctx).has_value();
  }

  const std::vector<Glob>& allowed() const { return allowed_; }

 private:
  bool admits(const std::string& judged) const;

  std::vector<Glob> allowed_, denied_;
};

}  // namespace tovemark::services::fs
