// The update manifest reader on arbitrary answer bodies.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovemark::update;
  ManifestRead read = read_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
  // The results are dropped: these calls run the version writer, the date writer and the package
  // lookup on whatever values got through the reader.
  if (auto* release = std::get_if<RemoteRelease>(&read)) {
    (void)release->version.to_string();
    if (release->pub_date) (void)release->pub_date->to_string();
    (void)package_for(*release, "windows-x86_64");
  }
  (void)parse_rfc3339(std::string_view(reinterpret_cast<const char*>(data), size));
  // Nothing is compared, so an input fails only by crashing.
  return 0;
}
