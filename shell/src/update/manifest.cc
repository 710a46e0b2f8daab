/*
 * Turns an update endpoint's response body into one release, or into one of two kinds of failure.
 * The body is parsed with a callback that records repeated fields, since the parsed value can no
 * longer show them; only then are the fields read, and the first problem found becomes the error
 * text. Text that does not parse ends as NotJson, while a repeated field or an unusable value ends
 * as BadRelease. Picking a package afterwards looks only at the form the manifest used.
 */
#include "update/manifest.h"

#include <set>
#include <vector>

#include "bridge/args.h"
#include "bridge/url.h"

namespace tovemark::update {

namespace {

// Finds the first duplicate field of the release object or of a platform entry while the
// text is parsed (the parsed value keeps only the last of equal keys).
class DuplicateFinder {
 public:
  bool operator()(int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        frames_.push_back({true, {}, {}});
        break;
      case Json::parse_event_t::array_start:
        frames_.push_back({false, {}, {}});
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!frames_.empty()) frames_.pop_back();
        break;
      case Json::parse_event_t::key: {
        if (frames_.empty() || !parsed.is_string()) break;
        Frame& f = frames_.back();
        // The key stays until the next one in the same object, so while a nested value is open the
        // outer frames spell the path to it.
        f.key = parsed.get<std::string>();
        std::optional<std::string> field = known_field(f.key);
        // Both "version" and "name" arrive here as "version", so one of each is a repeat. Only the
        // first repeat is kept for the message.
        if (field && !f.seen.insert(*field).second && !duplicate) duplicate = *field;
        break;
      }
      default:
        break;
    }
    return true;
  }

  std::optional<std::string> duplicate;

 private:
  struct Frame {
    bool object;
    std::set<std::string> seen;
    std::string key;
  };

  // The field a key fills in the object now open, if any.
  std::optional<std::string> known_field(const std::string& key) const {
    if (frames_.size() == 1) {
      if (key == "version" || key == "name") return std::string("version");
      for (const char* k : {"notes", "pub_date", "platforms", "url", "signature"})
        if (key == k) return key;
      return std::nullopt;
    }
    // In {"platforms":{"w":{"url":...}}} three frames are open at "url" and the first holds the
    // key "platforms". An array in the middle does not match, so it is left to the type check in
    // read_release.
    bool in_platform = frames_.size() == 3 && frames_[0].key == "platforms" && frames_[1].object &&
                       frames_[2].object;
    if (in_platform && (key == "url" || key == "signature")) return key;
    return std::nullopt;
  }

  std::vector<Frame> frames_;
};

std::string invalid_type(const Json& found, const char* expected) {
  return "invalid type: " + bridge::describe_json(found) + ", expected " + expected;
}

// An optional string field: absent or null is nothing.
Result<std::optional<std::string>> opt_string(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return Error{invalid_type(*it, "a string")};
  return std::optional<std::string>(it->get<std::string>());
}

Status check_url(const std::string& url) {
  auto parsed = bridge::parse_url(url);
  if (!parsed || parsed->host.empty()) return Status::fail("invalid URL: " + url);
  return Status::ok();
}

Result<PackageRef> platform_entry(const Json& v) {
  if (!v.is_object()) return Error{invalid_type(v, "struct ReleaseManifestPlatform")};
  auto url = opt_string(v, "url");
  // Two layers: the Result fails on a wrong type, while the optional inside is empty when the
  // field is absent or null.
  if (!url) return Error{url.error()};
  if (!*url) return Error{"missing field `url`"};
  auto sig = opt_string(v, "signature");
  if (!sig) return Error{sig.error()};
  if (!*sig) return Error{"missing field `signature`"};
  if (auto s = check_url(**url); !s) return Error{s.error()};
  return PackageRef{**url, **sig};
}

Result<RemoteRelease> read_release(const Json& v) {
  if (!v.is_object()) return Error{invalid_type(v, "struct RemoteRelease")};
  RemoteRelease r;

  // The duplicate check has already refused a body with both keys, so this choice cannot hide one
  // of them. A null "version" counts as present and ends as the missing field.
  const char* version_key = v.contains("version") ? "version" : "name";
  auto version = opt_string(v, version_key);
  if (!version) return Error{version.error()};
  if (!*version) return Error{"missing field `version`"};
  std::string_view text = **version;
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  auto semver = SemVer::parse(text);
  if (!semver) return Error{semver.error()};
  r.version = std::move(*semver);

  auto notes = opt_string(v, "notes");
  if (!notes) return Error{notes.error()};
  r.notes = std::move(*notes);

  auto date = opt_string(v, "pub_date");
  if (!date) return Error{date.error()};
  if (*date) {
    auto parsed = parse_rfc3339(**date);
    if (!parsed) return Error{"invalid value for `pub_date`: " + parsed.error()};
    r.pub_date = std::move(*parsed);
  }

  // A null "platforms" falls through to the single form, but an empty object counts as the
  // multi-platform form and leaves no package to find.
  if (auto it = v.find("platforms"); it != v.end() && !it->is_null()) {
    if (!it->is_object()) return Error{invalid_type(*it, "a map")};
    std::map<std::string, PackageRef> platforms;
    // One bad entry refuses the whole release, even when it is for another platform.
    for (const auto& [key, entry] : it->items()) {
      auto p = platform_entry(entry);
      if (!p) return Error{p.error()};
      platforms.emplace(key, std::move(*p));
    }
    r.platforms = std::move(platforms);
    return r;
  }

  // Types and the URL are checked before absence, so a numeric signature with no url reports the
  // wrong type, not the missing url.
  auto url = opt_string(v, "url");
  if (!url) return Error{url.error()};
  if (*url)
    if (auto s = check_url(**url); !s) return Error{s.error()};
  auto sig = opt_string(v, "signature");
  if (!sig) return Error{sig.error()};
  if (!*url) return Error{"the `url` field was not set on the updater response"};
  if (!*sig) return Error{"the `signature` field was not set on the updater response"};
  r.single = {**url, **sig};
  return r;
}

}  // namespace

ManifestRead read_manifest(std::string_view body) {
  DuplicateFinder finder;
  // std::ref is needed because the parser takes its callback by value: a copy would collect the
  // duplicate and finder would stay empty.
  Json value = Json::parse(body.begin(), body.end(), std::ref(finder), /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    // Parse again for the parser's own message.
    try {
      Json again = Json::parse(body.begin(), body.end());
      (void)again;
    } catch (const Json::exception& e) {
      return NotJson{std::string("error decoding response body: ") + e.what()};
    }
    return NotJson{"error decoding response body"};
  }
  // Comes after the syntax check, so broken text is NotJson even if a field was repeated before
  // the break.
  if (finder.duplicate) return BadRelease{"duplicate field `" + *finder.duplicate + "`"};
  auto release = read_release(value);
  if (!release) return BadRelease{release.error()};
  return std::move(*release);
}

Result<PackageRef> package_for(const RemoteRelease& release, const std::string& platform_key) {
  if (!release.platforms) return release.single;
  auto it = release.platforms->find(platform_key);
  if (it == release.platforms->end())
    return Error{"the platform `" + platform_key +
                 "` was not found on the response `platforms` object"};
  return it->second;
}

}  // namespace tovemark::update
