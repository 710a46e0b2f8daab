/*
 * Starts the shell and turns the outcome of its run into an exit code. Crash reporting comes up
 * before the builder, so failures from the context or the run can be recorded; the builder then
 * gets its services, commands and set-up hook and runs on the finished context. Normal and fatal
 * ends both pass through finish, which releases the companion before the client.
 */
#include "main/shell_main.h"

#include "core/context.h"
#include "core/release_name.h"
#include "main/allocation_failure.h"
#include "main/native_handoffs.h"
#include "platform/trace.h"

namespace tovemark {

void register_services(Builder& builder, const ServiceFactories& s,
                       std::function<void(const std::vector<std::string>&)> on_handoff) {
  builder.service(s.http());
  builder.service(s.fs());
  builder.service(s.process());
  builder.service(s.sentry());
  builder.service(s.single_instance(
      SingleInstanceOptions{[on_handoff](App& app, std::vector<std::string> args, std::string cwd) {
        // The hook reads the arguments before they are moved into the hand-off, so it has seen any
        // secrets by the time the event is built.
        if (on_handoff) on_handoff(args);
        on_second_instance(app, std::move(args), std::move(cwd));
      }}));
  window::WindowStateSettings state;
  state.flags = window::state_flags::kAll;
  // The window "main" is left out of automatic restoring, although all state flags are set.
  state.no_auto_restore = {"main"};
  builder.service(s.window_state(std::move(state)));
  builder.service(s.clipboard());
  builder.service(s.deep_link());
  builder.service(s.shell());
}

Status setup_app(App& app, const ServiceFactory& make_updater) {
  // app.fatal already carries the failure, so the hook itself returns ok and the updater is not
  // registered.
  if (!find_webview_window(app, "main")) {
    app.fatal("the web-view window \"main\" does not exist at set-up");
    return Status::ok();
  }
  return app.register_service(make_updater());
}

void write_fatal(std::FILE* err, const std::string& message, const std::string& location) {
  std::fprintf(err, "tovemark: fatal error at %s: %s\n", location.c_str(), message.c_str());
  std::fflush(err);
}

int shell_main(platform::Platform& platform) { return shell_main(platform, default_shell_parts()); }

int shell_main(platform::Platform& platform, ShellParts parts, std::FILE* err) {
  install_out_of_memory_handler();
  const std::string& release = release_name();
  std::unique_ptr<Guard> client = parts.crash.init_client(release);
  platform::trace_mark("start-up: crash-report client");
  std::unique_ptr<Guard> companion = parts.crash.start_companion(platform, *client);
  platform::trace_mark("start-up: companion");

  // Both guards are released before the process ends, the companion's first.
  auto finish = [&](int code) {
    companion->release();
    client->release();
    return code;
  };
  auto fatal = [&](const std::string& message, const std::string& location) {
    // Reported (and flushed) before the message is written, as the fatal-error hook does.
    parts.crash.record_fatal(message);
    write_fatal(err, message, location);
    return finish(101);
  };

  Builder builder(parts.bridge(), parts.window_factory());
  register_services(builder, parts.services, parts.crash.remember_secrets);
  builder.commands(app_commands);
  // The factory is copied into the hook, which runs later, once the app exists.
  builder.setup(
      [make_updater = parts.services.updater](App& app) { return setup_app(app, make_updater); });

  auto context = build_context(page_assets());
  // No app exists yet at this point, so the failure is reported here directly and the exit code is
  // 101.
  if (!context) return fatal(context.error(), describe_location(std::source_location::current()));

  platform::trace_mark("start-up: context, run");
  RunOutcome outcome = builder.run(platform, *context);
  int code =
      outcome.fatal ? fatal(*outcome.fatal, outcome.fatal_location) : finish(outcome.exit_code);
  // A command still under way uses the app: ending here, no destructor runs under it.
  if (outcome.busy) platform.exit_now(code);
  return code;
}

}  // namespace tovemark
