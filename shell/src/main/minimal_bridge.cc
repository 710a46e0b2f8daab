/*
 * Answers page requests on two custom schemes and builds windows whose one web view can use them.
 * An "ipc" POST becomes an InvokeMessage for a named service or for the app's own commands, and a
 * Responder turns the answer into a scheme response; "app" requests are served from the page
 * assets. BasicWindowFactory::create calls prepare_webview before the web view is made, because
 * the scheme handlers travel in its options. Events go the other way, as scripts evaluated in the
 * web views.
 */
#include "main/minimal_bridge.h"

#include <filesystem>

namespace tovemark {

namespace {

// Decodes %XX pairs and copies everything else as it stands: "a%20b" becomes "a b", while "50%"
// and "%zz" come back unchanged.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    // Both digits must lie inside the string. In "%41" the index i + 2 is 2 and the size 3, so it
    // decodes to 4 * 16 + 1 = 65, an 'A'; "%4" is copied literally.
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += char(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// "scheme://host/path?query#fragment" -> "/path"
std::string uri_path(const std::string& uri) {
  size_t start = uri.find("://");
  start = start == std::string::npos ? 0 : uri.find('/', start + 3);
  if (start == std::string::npos) return "/";
  size_t end = uri.find_first_of("?#", start);
  return uri.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

platform::SchemeResponse text(int status, const std::string& body) {
  return {status,
          {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}},
          std::vector<uint8_t>(body.begin(), body.end())};
}

}  // namespace

void MinimalBridge::prepare_webview(App& app, const std::string& window_label,
                                    platform::WebViewOptions& options) {
  options.schemes.emplace_back(
      "ipc", [&app, window_label](platform::SchemeRequest req,
                                  std::shared_ptr<platform::SchemeResponder> out) {
        if (req.method != "POST") return out->respond(text(405, "only POST is allowed"));
        // The command name is the path without its leading slash, so "/plugin:window%7Cminimize"
        // gives "plugin:window|minimize".
        std::string name = percent_decode(uri_path(req.uri).substr(1));
        InvokeMessage msg;
        msg.webview_label = req.webview_label;
        msg.window_label = window_label;
        msg.full_command = name;
        msg.command = name;
        msg.headers = req.headers;
        // An empty body leaves the message's default, an empty JSON object. Parsing runs with
        // exceptions off, so bad JSON shows up as a discarded value.
        if (!req.body.empty()) {
          auto parsed = Json::parse(req.body.begin(), req.body.end(), nullptr, false);
          if (parsed.is_discarded()) return out->respond(text(400, "invalid JSON body"));
          msg.body = std::move(parsed);
        }
        // The callback shares ownership of the scheme responder, so a service can answer after
        // this handler has returned.
        auto responder = std::make_shared<Responder>([out](InvokeResponse r) {
          platform::SchemeResponse res;
          res.status = r.kind == InvokeResponse::Kind::Error ? 400 : 200;
          if (r.kind == InvokeResponse::Kind::OkBytes) {
            res.headers = {{"Content-Type", "application/octet-stream"}};
            res.body = std::move(r.bytes);
          } else {
            // Errors are sent as JSON as well, so a rejection text reaches the page as a quoted
            // string with status 400.
            res.headers = {{"Content-Type", "application/json"}};
            std::string body = r.value.dump();
            res.body.assign(body.begin(), body.end());
          }
          res.headers.emplace_back("Access-Control-Allow-Origin", "*");
          out->respond(std::move(res));
        });
        if (name.rfind("plugin:", 0) == 0) {
          // "plugin:window|minimize" splits into the service "window" and the command "minimize".
          // Without a bar the whole rest is the service and the command is empty; text after a
          // second bar is dropped.
          std::string rest = name.substr(7);
          size_t bar = rest.find('|');
          std::string service = rest.substr(0, bar);
          msg.command = bar == std::string::npos ? "" : rest.substr(bar + 1);
          msg.command = msg.command.substr(0, msg.command.find('|'));
          Service* s = app.service(service);
          if (!s) return responder->reject("plugin " + service + " not found");
          // Copied out because the message is moved into the service before the not-found answer
          // is built.
          std::string command = msg.command;
          if (!s->handle(app, std::move(msg), responder))
            responder->reject("Command " + command + " not found");
          return;
        }
        if (!app.handle_app_command(std::move(msg), responder))
          responder->reject("Command " + name + " not found");
      });
  options.schemes.emplace_back(
      "app", [&app](platform::SchemeRequest req, std::shared_ptr<platform::SchemeResponder> out) {
        std::string path = percent_decode(uri_path(req.uri));
        if (path == "/") path = "/index.html";
        // The asset key keeps its leading slash, and a context without assets answers 404 like an
        // unknown path.
        auto body = app.context().assets ? app.context().assets->decompressed(path) : std::nullopt;
        if (!body) return out->respond(text(404, "not found"));
        std::string ext = std::filesystem::path(path).extension().string();
        std::string type = ext == ".html" ? "text/html"
                           : ext == ".js" ? "text/javascript"
                           : ext == ".css" ? "text/css"
                           : ext == ".svg" ? "image/svg+xml"
                           : ext == ".png" ? "image/png"
                                           : "application/octet-stream";
        out->respond({200, {{"Content-Type", type}}, std::vector<uint8_t>(body->begin(), body->end())});
      });
}

Status MinimalBridge::emit(App& app, const EmissionRecord& event,
                           const std::optional<std::string>& target) {
  // Name and payload are already encoded as JSON text, so they go into the script without further
  // quoting.
  std::string script = "window.dispatchEvent(new CustomEvent(" + event.encoded_name +
                       ", {detail: " + event.encoded_payload + "}))";
  // Without a target every web view gets the event. The first script that fails ends the loop, and
  // the web views after it are not reached.
  for (const auto& label : app.webview_labels()) {
    if (target && *target != label) continue;
    if (auto st = app.webview(label)->evaluate_script(script); !st) return st;
  }
  return Status::ok();
}

Status BasicWindowFactory::create(App& app, const WindowConfig& config) {
  auto options = config.window_options();
  options.icon = app.context().default_window_icon;
  std::string label = config.label;
  platform::WindowEvents events;
  // The label is captured by value because the callback can run after this call has ended; the app
  // is held by reference and must outlive the window.
  events.destroyed = [&app, label] { app.remove_window(label); };
  auto window = app.platform().create_window(options, std::move(events));
  if (!window) return window.status();
  platform::WebViewOptions web;
  web.label = config.label;
  web.url = "app://localhost/" + config.url;
  web.user_agent = config.user_agent;
  web.drag_drop_enabled = config.drag_drop_enabled;
  web.zoom_hotkeys_enabled = config.zoom_hotkeys_enabled;
  web.incognito = config.incognito;
  if (auto local = app.platform().known_folder(platform::KnownFolder::LocalData))
    web.data_directory = *local / app.context().config.identifier;
  app.bridge().prepare_webview(app, config.label, web);
  auto view = app.platform().create_webview(**window, web);
  // A window whose web view failed is destroyed at once. Both are added to the app only after both
  // exist, so it never lists a half-built pair from here.
  if (!view) {
    (*window)->destroy();
    return view.status();
  }
  app.add_window(*window);
  app.add_webview(*view);
  return Status::ok();
}

}  // namespace tovemark
