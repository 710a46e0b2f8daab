#include "main/shell_main.h"
#include "platform/platform.h"

int main() {
  auto platform = tovemark::platform::make_gtk_platform();
  return tovemark::shell_main(*platform);
}
