// The product's shell serving an empty page that only shows the window: the floor of the
// start-up benchmark for what the shell itself costs.
#include "core/assets.h"
#include "main/shell_main.h"
#include "platform/platform.h"

namespace tovemark {
const AssetTable& empty_page();
// Takes the place of the product's page table, which this program then does not link.
const AssetTable& page_assets() { return empty_page(); }
}  // namespace tovemark

int main() {
  auto platform = tovemark::platform::make_gtk_module_platform();
  return tovemark::shell_main(*platform);
}
