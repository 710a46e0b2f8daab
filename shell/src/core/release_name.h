#pragma once

#include <string>

namespace tovemark {

// The crash-report release: the native package name and version joined by "@". Computed
// on the first call (once, also when first called from several threads at once).
const std::string& release_name();

// How many times the release name has been computed in this process (0 or 1).
int release_name_computations();

}  // namespace tovemark
