/*
 * Builds the string behind a once flag, so later calls return a reference to the same object.
 */
#include "core/release_name.h"

#include <atomic>
#include <mutex>

#include "core/context.h"

namespace tovemark {

namespace {
std::once_flag once;
std::string* name = nullptr;
std::atomic<int> computations{0};
}  // namespace

const std::string& release_name() {
  std::call_once(once, [] {
    ++computations;
    // Never deleted, so the returned reference also holds during static destruction.
    name = new std::string(std::string(kNativePackageName) + "@" + kNativePackageVersion);
  });
  return *name;
}

int release_name_computations() { return computations; }

}  // namespace tovemark
