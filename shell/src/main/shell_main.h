// The process entry of the shell and its start-up steps.
#pragma once

#include <cstdio>

#include "core/app.h"
#include "main/shell_parts.h"

namespace tovemark {

namespace platform {
class Platform;
}

// Runs the shell on `platform` with the released program's parts; returns the exit code.
int shell_main(platform::Platform& platform);
// The same with other parts (tests); fatal messages go to `err`.
int shell_main(platform::Platform& platform, ShellParts parts, std::FILE* err = stderr);

// Registers the nine services in their order with their options. `on_handoff` sees each
// later launch's command line first (secrets in it are kept out of reports).
void register_services(Builder& builder, const ServiceFactories& services,
                       std::function<void(const std::vector<std::string>&)> on_handoff = {});

// The set-up hook: requires the window "main", then registers the self-update service.
Status setup_app(App& app, const ServiceFactory& make_updater);

// Writes a fatal error's message and where it was raised to `err`.
void write_fatal(std::FILE* err, const std::string& message, const std::string& location);

}  // namespace tovemark
