// The product's shell serving a page of the first screen's libraries alone, drawn and revealed as
// the product's page is (bench/first-screen-libraries.tsx, which bench/window-startup.sh builds):
// the floor of the start-up benchmark for what the shell and those libraries cost together.
#include "core/assets.h"
#include "main/shell_main.h"
#include "platform/platform.h"

namespace tovemark {
const AssetTable& libraries_page();
// Takes the place of the product's page table, which this program then does not link.
const AssetTable& page_assets() { return libraries_page(); }
}  // namespace tovemark

int main() {
  auto platform = tovemark::platform::make_gtk_module_platform();
  return tovemark::shell_main(*platform);
}
