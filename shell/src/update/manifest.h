// The update manifest: the JSON answer of an update endpoint, read as one offered release.
//
//   {"version": "v0.2.0", "notes": "...", "pub_date": "2026-12-16T11:00:00Z",
//    "platforms": {"windows-x86_64": {"url": "https://...", "signature": "<base64>"}}}
//
// or the single-platform form with top-level "url" and "signature" instead of "platforms".
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.h"
#include "core/semver.h"
#include "platform/result.h"
#include "update/rfc3339.h"

namespace tovemark::update {

struct PackageRef {
  std::string url;
  std::string signature;
};

struct RemoteRelease {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<DateTime> pub_date;
  // Multi-platform form when set; the top-level url and signature are then ignored.
  std::optional<std::map<std::string, PackageRef>> platforms;
  PackageRef single;  // single-platform form (both set)
};

// The body was not JSON: the check ends at once with this text.
struct NotJson {
  std::string message;
};
// The body was JSON but not a usable release: remembered, the next endpoint is tried.
struct BadRelease {
  std::string message;
};
using ManifestRead = std::variant<RemoteRelease, NotJson, BadRelease>;

// Reads a manifest body. Duplicate fields are refused ("name" counts as "version"); other
// keys are ignored; every leading "v" of the version is dropped.
ManifestRead read_manifest(std::string_view body);

// The package for `platform_key` ("windows-x86_64"), or the single-platform form's.
Result<PackageRef> package_for(const RemoteRelease& release, const std::string& platform_key);

}  // namespace tovemark::update
