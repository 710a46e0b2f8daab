// The program's own command and callbacks: show_main_window, the command dispatcher,
// the second-launch hand-off and its event encoding.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/app.h"

namespace tovemark {

// The window `label` when it is a web-view window (its web views all carry its label).
std::shared_ptr<platform::Window> find_webview_window(App& app, const std::string& label);

// Shows the window "main" and then gives it the focus; any failure is fatal.
void show_main_window(App& app, const std::string& calling_window);

// The program's own commands: "show_main_window".
CommandTable app_commands(App& app);

struct SecondInstancePayload {
  std::vector<std::string> args;  // program path first
  std::string cwd;                // empty when it was not readable
};

// Appends the payload to `out` as {"args":[...],"cwd":"..."} without blanks.
Status encode_second_instance_payload(const SecondInstancePayload& payload, std::string& out);

// The emission record of the event `name` with `payload` (consumed).
Result<EmissionRecord> encode_second_instance_event(std::string_view name,
                                                    SecondInstancePayload payload);

// The single-instance callback: writes "Tovemark, <cwd>" to `out` and emits the event
// "single-instance" to every web view. Failures are fatal.
void on_second_instance(App& app, std::vector<std::string> args, std::string cwd,
                        std::FILE* out = stdout);

}  // namespace tovemark
