/*
 * Turns the path argument of a file-system command into a path that has been judged against the
 * command's scope. resolve_path() makes one text out of the argument, its base directory and any
 * "file:" form; FsScope::build() turns scope entries into glob patterns with the real folders
 * filled in; FsScope::check() walks the resolved text on disk and matches the patterns against
 * where the walk ended. A path has to go through resolve_path() first, since that is where ".." is
 * refused. Folders are asked of the PathContext on each call and not kept.
 */
#include "services/fs_path.h"

#include <array>

#include "bridge/url.h"
#include "platform/files.h"
#include "platform/text.h"

namespace tovemark::services::fs {

namespace {

using platform::KnownFolder;

// One row of the table below. The folder text is the known folder, then the identifier if `app` is
// set, then `below`: "$APPLOG" gives the local data folder plus "/<identifier>/logs". Rows without
// a folder must keep their place, or the numbers after them would shift; "$HOME" is 21 only
// because "$EXE" and "$FONT" are counted.
struct BaseDir {
  const char* variable;
  std::optional<KnownFolder> folder;  // none: this platform has no such folder
  bool app = false;                   // the identifier's folder inside it
  const char* below = nullptr;        // a further component
};

// Index = number - 1.
const std::array<BaseDir, 23> kBaseDirs = {{
    {"$AUDIO", KnownFolder::Music},
    {"$CACHE", KnownFolder::LocalData},
    {"$CONFIG", KnownFolder::RoamingData},
    {"$DATA", KnownFolder::RoamingData},
    {"$LOCALDATA", KnownFolder::LocalData},
    {"$DOCUMENT", KnownFolder::Documents},
    {"$DOWNLOAD", KnownFolder::Downloads},
    {"$PICTURE", KnownFolder::Pictures},
    {"$PUBLIC", KnownFolder::Public},
    {"$VIDEO", KnownFolder::Videos},
    {"$RESOURCE", KnownFolder::Executable},
    {"$TEMP", KnownFolder::Temp},
    {"$APPCONFIG", KnownFolder::RoamingData, true},
    {"$APPDATA", KnownFolder::RoamingData, true},
    {"$APPLOCALDATA", KnownFolder::LocalData, true},
    {"$APPCACHE", KnownFolder::LocalData, true},
    {"$APPLOG", KnownFolder::LocalData, true, "logs"},
    {"$DESKTOP", KnownFolder::Desktop},
    {"$EXE", std::nullopt},
    {"$FONT", std::nullopt},
    {"$HOME", KnownFolder::Home},
    {"$RUNTIME", std::nullopt},
    {"$TEMPLATE", KnownFolder::Templates},
}};

// Must stay equal to the place of "$RESOURCE" in the table, counted from 1; resolve_path() treats
// this number differently.
constexpr uint16_t kResource = 11;

bool is_sep(char c) { return c == '/' || c == '\\'; }

// Splits at both separators and drops empty pieces: "/a//b\c" gives a, b, c. The leading separator
// is lost, so callers that care look at the first character themselves. The views point into
// `text`, which must outlive them.
std::vector<std::string_view> components(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // Goes one step past the end so that the last component is added too.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || is_sep(text[i])) {
      if (i > start) out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

using bridge::percent_decode;

// With no parts this gives "/" when absolute and "" when not; FsScope::build() ends its search on
// the empty text.
std::string join(const std::vector<std::string>& parts, bool absolute) {
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

}  // namespace

// Also guards the table access in base_directory_folder(), where 0 would wrap around when 1 is
// taken off.
bool is_base_directory(uint64_t number) { return number >= 1 && number <= kBaseDirs.size(); }

std::string invalid_base_directory_text(const Json& number) {
  std::string out = "invalid value: " + number.dump() + ", expected one of: ";
  for (size_t i = 1; i <= kBaseDirs.size(); ++i) {
    if (i > 1) out += ", ";
    out += std::to_string(i);
  }
  return out;
}

// Gives nullopt for a number out of range, a row without a folder, a context without the callback,
// and a folder the system doesn't give or gives as empty text.
std::optional<std::string> base_directory_folder(uint16_t number, const PathContext& ctx) {
  if (!is_base_directory(number)) return std::nullopt;
  const BaseDir& d = kBaseDirs[number - 1];
  if (!d.folder || !ctx.known_folder) return std::nullopt;
  auto folder = ctx.known_folder(*d.folder);
  if (!folder || folder->empty()) return std::nullopt;
  // Trailing slashes are cut, so "/data/" and "/data" give the same result; a lone "/" is kept.
  std::string out = *folder;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (d.app) out += "/" + ctx.identifier;
  if (d.below) out += std::string("/") + d.below;
  return out;
}

// Compares the whole component and its case, so "$APPDATAX" and "$appdata" are no variables.
std::optional<uint16_t> base_directory_of_variable(std::string_view variable) {
  for (size_t i = 0; i < kBaseDirs.size(); ++i)
    if (variable == kBaseDirs[i].variable) return static_cast<uint16_t>(i + 1);
  return std::nullopt;
}

// Only a whole component counts: "a..b" and "..." pass, "..\x" does not.
bool has_parent_component(std::string_view text) {
  for (auto c : components(text))
    if (c == "..") return true;
  return false;
}

// "file:x" is no URL here because its first component is "file:x". The starts_with test rules out
// "/file:/x", whose first component would match.
bool is_file_url(std::string_view text) {
  auto parts = components(text);
  return text.starts_with("file:") && !parts.empty() && parts[0] == "file:";
}

Result<std::string> file_url_to_path(std::string_view url) {
  std::string rest(url.substr(5));
  for (auto& c : rest)
    if (c == '\\') c = '/';
  std::string host;
  std::string path;
  if (rest.starts_with("//")) {
    size_t end = rest.find_first_of("/?#", 2);
    host = rest.substr(2, end == std::string::npos ? std::string::npos : end - 2);
    path = end == std::string::npos ? "/" : rest.substr(end);
  } else {
    path = rest.starts_with("/") ? rest : "/" + rest;
  }
  // Query and fragment are cut before decoding, so an encoded "%3F" stays part of the file name.
  if (auto q = path.find_first_of("?#"); q != std::string::npos) path.resize(q);
  if (path.empty()) path = "/";
  host = percent_decode(platform::ascii_lower(host));
  bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  // A bracketed host is an IPv6 address, whose brackets and colons the list below would refuse.
  if (!bracketed) {
    for (unsigned char c : host) {
      if (c <= 0x20 || c == 0x7f ||
          std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos)
        return Error{"invalid domain character"};
    }
  }
  // "localhost" means this machine, so the path is treated as local.
  if (host == "localhost") host.clear();
  std::string decoded = percent_decode(path);
  // A "%00" decodes to a NUL, which would end the text early in the system's file calls.
  if (decoded.find('\0') != std::string::npos) return Error{"failed to get path from `file:` url"};
  // The host stays in the text as "//host/...", which FsScope::check() then refuses as a network
  // path.
  if (!host.empty()) return "//" + host + decoded;
  return decoded;
}

Result<std::string> resolve_path(std::string_view text, std::optional<uint16_t> base_dir,
                                 const PathContext& ctx) {
  if (text.size() > kMaxPathBytes)
    return Error{"path longer than " + std::to_string(kMaxPathBytes) + " bytes"};
  if (components(text).size() > kMaxPathComponents)
    return Error{"path with more than " + std::to_string(kMaxPathComponents) + " components"};
  if (has_parent_component(text)) return Error{std::string(kTraverseText)};
  std::string path(text);
  if (is_file_url(text)) {
    auto converted = file_url_to_path(text);
    if (!converted) return converted;
    // Tested a second time because "%2E%2E" becomes ".." only by decoding.
    if (has_parent_component(*converted)) return Error{std::string(kTraverseText)};
    path = std::move(*converted);
  }
  if (!base_dir) return path;
  auto folder = base_directory_folder(*base_dir, ctx);
  if (!folder) return Error{"unknown path"};
  if (*base_dir == kResource) {
    // Inside the executable's folder every component stays below it.
    std::vector<std::string> parts;
    // For the other base directories an absolute path replaces the folder. Here the leading
    // separator turns into a "_root_" component, so "/etc/./passwd" ends as
    // "<folder>/_root_/etc/passwd".
    if (!path.empty() && is_sep(path[0])) parts.push_back("_root_");
    for (auto c : components(path))
      if (c != ".") parts.emplace_back(c);
    return *folder + "/" + join(parts, false);
  }
  // The base directory no longer matters for an absolute path; the scope test decides about it.
  if (!path.empty() && is_sep(path[0])) return path;
  return *folder + "/" + path;
}

// With current directory "/w", "a\b" gives "/w/a/b" and empty text gives "/w".
std::string disk_path(std::string_view resolved, const PathContext& ctx) {
  std::string out(resolved);
  for (auto& c : out)
    if (c == '\\') c = '/';
  if (out.empty() || out[0] != '/') {
    std::string cwd =
        ctx.current_directory ? ctx.current_directory() : platform::current_directory();
    out = out.empty() ? cwd : cwd + "/" + out;
  }
  return out;
}

// One bad entry fails the whole build, so no command runs with part of its scope, for instance
// without a deny entry.
Result<FsScope> FsScope::build(const std::vector<Json>& allow, const std::vector<Json>& deny,
                               const PathContext& ctx) {
  // Appends up to two patterns per entry: the path as written and, where one is found, its
  // canonical form.
  auto patterns_of = [&](const Json& entry, std::vector<Glob>& out) -> Status {
    const Json* text = nullptr;
    if (entry.is_string())
      text = &entry;
    else if (entry.is_object() && entry.contains("path") && entry["path"].is_string())
      text = &entry["path"];
    if (!text) return Status::fail("data did not match any variant of untagged enum EntryRaw");
    std::string raw = text->get<std::string>();
    auto parts = components(raw);
    // (component, literal): folder components are literal text, the rest is glob syntax.
    std::vector<std::pair<std::string, bool>> comps;
    bool absolute = !raw.empty() && is_sep(raw[0]);
    size_t first = 0;
    if (!parts.empty()) {
      // Only the first component can be a variable; further on, "$HOME" is ordinary pattern text.
      if (auto base = base_directory_of_variable(parts[0])) {
        auto folder = base_directory_folder(*base, ctx);
        if (!folder) return Status::fail("unknown path");
        absolute = !folder->empty() && (*folder)[0] == '/';
        for (auto c : components(*folder)) comps.emplace_back(std::string(c), true);
        first = 1;
      }
    }
    for (size_t i = first; i < parts.size(); ++i)
      if (parts[i] != "..") comps.emplace_back(std::string(parts[i]), false);

    // Appends the components from `from` on to `head`. Folder components are escaped, so a "*" in
    // a real folder name matches only itself.
    auto render = [&](size_t from, std::string head) {
      for (size_t i = from; i < comps.size(); ++i) {
        if (head.empty() || head.back() != '/') head += '/';
        head += comps[i].second ? glob_escape(comps[i].first) : comps[i].first;
      }
      return head;
    };
    std::vector<std::string> texts;
    texts.push_back(render(0, absolute ? "/" : ""));
    // The canonical form: the longest literal prefix that exists, links resolved.
    size_t literal = 0;
    while (literal < comps.size() && comps[literal].second) ++literal;
    for (size_t keep = literal + 1; keep-- > 0;) {
      std::vector<std::string> prefix;
      for (size_t i = 0; i < keep; ++i) prefix.push_back(comps[i].first);
      std::string joined = join(prefix, absolute);
      if (joined.empty()) break;
      auto canon = platform::canonical_path(joined);
      if (!canon) continue;
      texts.push_back(render(keep, glob_escape(*canon)));
      break;
    }
    for (const auto& t : texts) {
      auto g = Glob::compile(t);
      if (!g) return Status::fail("invalid glob pattern: " + g.error());
      out.push_back(std::move(*g));
    }
    return Status::ok();
  };
  FsScope scope;
  for (const auto& e : allow)
    if (auto s = patterns_of(e, scope.allowed_); !s) return Error{s.error()};
  for (const auto& e : deny)
    if (auto s = patterns_of(e, scope.denied_); !s) return Error{s.error()};
  return scope;
}

// Deny patterns come first, so they win over an allow pattern. A path that matches nothing is
// refused, and so an empty scope admits nothing.
bool FsScope::admits(const std::string& judged) const {
  for (const auto& g : denied_)
    if (g.matches(judged)) return false;
  for (const auto& g : allowed_)
    if (g.matches(judged)) return true;
  return false;
}

std::optional<CheckedPath> FsScope::check(std::string_view resolved, const PathContext& ctx) const {
  std::string disk = disk_path(resolved, ctx);
  // A network path ("//host/share") names no local file here.
  if (disk.size() >= 2 && disk[0] == '/' && disk[1] == '/' && (disk.size() == 2 || disk[2] != '/'))
    return std::nullopt;
  // The walk leaves a link at the end unfollowed, so the entry is judged by its own place.
  auto entry = platform::PinnedPath::walk(disk, false);
  if (!entry || !admits(entry->text())) return std::nullopt;
  // A path that doesn't exist yet has no stat and passes on its entry alone, which lets commands
  // create files.
  auto own = entry->stat();
  if (!own || !own->is_symlink) return CheckedPath(std::move(*entry), std::nullopt);
  // A link at the end: where it leads is judged too, also when that does not exist yet.
  auto target = platform::PinnedPath::walk(disk, true);
  if (!target || !admits(target->text())) return std::nullopt;
  return CheckedPath(std::move(*entry), std::move(*target));
}

}  // namespace tovemark::services::fs
