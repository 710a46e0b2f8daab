// Path resolution and the scope test: any path text and base directory resolve or fail with
// a text, and nothing that climbs up or leaves the data folder is admitted.
#include <cstdint>
#include <string>

#include "services/fs_path.h"

using namespace tovemark::services::fs;

namespace {
const PathContext& context() {
  static const PathContext ctx = [] {
    PathContext c;
    c.identifier = "com.plovern.tovemark";
    c.known_folder = [](tovemark::platform::KnownFolder f) -> std::optional<std::string> {
      if (f == tovemark::platform::KnownFolder::RoamingData) return "/nonexistent-fuzz/config";
      if (f == tovemark::platform::KnownFolder::Home) return "/nonexistent-fuzz";
      if (f == tovemark::platform::KnownFolder::Temp) return "/tmp";
      return std::nullopt;
    };
    c.current_directory = [] { return std::string("/nonexistent-fuzz/cwd"); };
    return c;
  }();
  return ctx;
}
// Repeated separators and "." components dropped.
std::string tidy(const std::string& path) {
  std::string out;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (!part.empty() && part != ".") out += "/" + part;
    i = j + 1;
  }
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::optional<uint16_t> base;
  if (data[0] < 24) base = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  static const auto scope = FsScope::build({tovemark::Json("$APPDATA/**")}, {}, context());
  auto resolved = resolve_path(text, base, context());
  if (!resolved) return 0;
  if (has_parent_component(text)) __builtin_trap();
  if (scope->allows(*resolved, context())) {
    // Only what lies below the data folder passes (nothing there exists, so the text decides).
    std::string disk = tidy(disk_path(*resolved, context()));
    if (disk.rfind("/nonexistent-fuzz/config/com.plovern.tovemark/", 0) != 0) __builtin_trap();
    if (has_parent_component(disk)) __builtin_trap();
  }
  return 0;
}
