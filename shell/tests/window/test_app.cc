// The shell with the window tests' page in place of the product's page.
#include "core/assets.h"
#include "main/shell_main.h"
#include "platform/platform.h"

namespace tovemark {
const AssetTable& window_test_page();
// Takes the place of the product's page table, which this program then does not link.
const AssetTable& page_assets() { return window_test_page(); }
}  // namespace tovemark

int main() {
  auto platform = tovemark::platform::make_gtk_platform();
  return tovemark::shell_main(*platform);
}
