/*
 * Implements the program's own page command and the reaction to a second launch. The command finds
 * the window "main", shows it and gives it the focus. A second launch writes one line to the given
 * stream, encodes arguments and working directory as JSON text and passes the record to the
 * bridge. Failures go to app.fatal and skip the remaining steps, except when the stream has no
 * open file behind it.
 */
#include "main/native_handoffs.h"

#include <cerrno>
#include <cstring>

namespace tovemark {

std::shared_ptr<platform::Window> find_webview_window(App& app, const std::string& label) {
  auto window = app.window(label);
  if (!window) return nullptr;
  bool any = false;
  // A single web view with another label disqualifies the window, and so does having none: views
  // "main" and "side" in the window "main" give null.
  for (const auto& w : app.webview_labels()) {
    auto view = app.webview(w);
    if (view->window_label() != label) continue;
    if (view->label() != label) return nullptr;
    any = true;
  }
  return any ? window : nullptr;
}

void show_main_window(App& app, const std::string& calling_window) {
  auto window = find_webview_window(app, "main");
  if (!window) return app.fatal("no window labeled 'main' found");
  // Each step returns on failure, so the focus is requested only for a window that was shown.
  if (auto st = window->show(); !st) return app.fatal("failed to show the window: " + st.error());
  if (auto st = window->focus(); !st) return app.fatal("failed to focus the window: " + st.error());
}

CommandTable app_commands(App& app) {
  CommandTable table;
  table["show_main_window"] = {Mode::kSync, [&app](Invoke& inv) {
                                 show_main_window(app, inv.window);
                                 // The process is ending after a fatal error: the call stays
                                 // unanswered.
                                 return app.has_fatal() ? Answer::later() : Answer::ok();
                               }};
  return table;
}

Status encode_second_instance_payload(const SecondInstancePayload& payload, std::string& out) {
  out += "{\"args\":[";
  // The comma goes before every item but the first, so an empty list gives [].
  for (size_t i = 0; i < payload.args.size(); ++i) {
    if (i) out += ',';
    append_json_string(out, payload.args[i]);
  }
  out += "],\"cwd\":";
  append_json_string(out, payload.cwd);
  out += '}';
  return Status::ok();
}

Result<EmissionRecord> encode_second_instance_event(std::string_view name,
                                                    SecondInstancePayload payload) {
  SecondInstancePayload owned = std::move(payload);
  EmissionRecord record;
  record.name = std::string(name);
  append_json_string(record.encoded_name, record.name);
  if (auto st = encode_second_instance_payload(owned, record.encoded_payload); !st)
    return Error{st.error()};
  return record;
}

void on_second_instance(App& app, std::vector<std::string> args, std::string cwd, std::FILE* out) {
  std::string line = app.context().package.name + ", " + cwd + "\n";
  // Cleared so that a value left by an earlier call cannot pass for this write's EBADF. The flush
  // brings a failure of the buffered text to light here, not at some later write.
  errno = 0;
  bool written = std::fputs(line.c_str(), out) >= 0 && std::fflush(out) == 0;
  // A process without standard output discards the line; any other failure is fatal.
  if (!written && errno != EBADF)
    return app.fatal(std::string("failed printing to stdout: ") + std::strerror(errno));
  // Resets the stream's error mark, which an ignored failure would otherwise leave set for later
  // checks.
  std::clearerr(out);

  // The arguments and the directory can be moved now, since the printed line was built from the
  // directory beforehand.
  auto record = encode_second_instance_event(
      "single-instance", SecondInstancePayload{std::move(args), std::move(cwd)});
  if (!record) return app.fatal("failed to emit the event single-instance: " + record.error());
  if (auto st = app.bridge().emit(app, *record, std::nullopt); !st)
    app.fatal("failed to emit the event single-instance: " + st.error());
}

}  // namespace tovemark
