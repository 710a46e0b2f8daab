// The product's shell serving another page in place of the product's: the asset table that
// TOVEMARK_PAGE_TABLE names, set by each program built from this file (see shell/CMakeLists.txt).
#include "core/assets.h"
#include "main/shell_main.h"
#include "platform/platform.h"

#ifndef TOVEMARK_PAGE_TABLE
#error "TOVEMARK_PAGE_TABLE names the asset table of the page to serve"
#endif

namespace tovemark {
const AssetTable& TOVEMARK_PAGE_TABLE();
// Takes the place of the product's page table, which this program then does not link.
const AssetTable& page_assets() { return TOVEMARK_PAGE_TABLE(); }
}  // namespace tovemark

int main() {
  auto platform = tovemark::platform::make_gtk_module_platform();
  return tovemark::shell_main(*platform);
}
