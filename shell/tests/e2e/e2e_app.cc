// The product's shell with a page built against the stand-in service in place of the shipped
// page (scripts/e2e.sh builds that page).
#include "core/assets.h"
#include "main/shell_main.h"
#include "platform/platform.h"

namespace tovemark {
const AssetTable& e2e_page();
// Takes the place of the product's page table, which this program then does not link.
const AssetTable& page_assets() { return e2e_page(); }
}  // namespace tovemark

int main() {
  auto platform = tovemark::platform::make_gtk_module_platform();
  return tovemark::shell_main(*platform);
}
