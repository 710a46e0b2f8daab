/*
 * Marks the start of the process, then runs the shell on the GTK module platform and returns its
 * exit code.
 */
#include "main/shell_main.h"
#include "platform/platform.h"
#include "platform/trace.h"

int main() {
  tovemark::platform::trace_mark("main");
  auto platform = tovemark::platform::make_gtk_module_platform();
  return tovemark::shell_main(*platform);
}
