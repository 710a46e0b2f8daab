// The process entry of the shell.
#pragma once

namespace tovemark {

namespace platform {
class Platform;
}

// Runs the shell on `platform` (the GTK one in the executable, the in-memory one in tests).
int shell_main(platform::Platform& platform);

}  // namespace tovemark
