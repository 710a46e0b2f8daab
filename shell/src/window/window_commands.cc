#include "window/window_commands.h"

#include "window/command_args.h"

#include <map>

namespace tovemark::window {

namespace {

using nlohmann::json;

json position_json(PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }
json size_json(PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }

json monitor_json(const MonitorDescription& m) {
  return {{"name", m.name ? json(*m.name) : json(nullptr)},
          {"size", size_json({m.geometry.width, m.geometry.height})},
          {"position", position_json({m.geometry.x, m.geometry.y})},
          {"scaleFactor", m.geometry.scale_factor}};
}

json optional_monitor_json(const std::optional<MonitorDescription>& m) {
  return m ? monitor_json(*m) : json(nullptr);
}

template <typename T, typename F>
Outcome<json> answer(Outcome<T> r, F to_json) {
  if (!r) return Failure{r.error()};
  return json(to_json(*r));
}

Outcome<json> answer(Status s) {
  if (!s) return Failure{s.error()};
  return json(nullptr);
}

Outcome<json> answer_bool(Outcome<bool> r) {
  return answer(std::move(r), [](bool b) { return b; });
}

using Handler =
    std::function<Outcome<json>(CommandWindow&, const json& args, const std::string& command)>;

const std::map<std::string, Handler>& handlers() {
  static const std::map<std::string, Handler> table = {
      {"theme",
       [](CommandWindow& w, const json&, const std::string&) {
         return answer(w.theme(), [](const std::string& t) { return t; });
       }},
      {"is_maximized", [](CommandWindow& w, const json&,
                          const std::string&) { return answer_bool(w.is_maximized()); }},
      {"is_fullscreen", [](CommandWindow& w, const json&,
                           const std::string&) { return answer_bool(w.is_fullscreen()); }},
      {"is_minimized", [](CommandWindow& w, const json&,
                          const std::string&) { return answer_bool(w.is_minimized()); }},
      {"is_focused", [](CommandWindow& w, const json&,
                        const std::string&) { return answer_bool(w.is_focused()); }},
      {"is_decorated", [](CommandWindow& w, const json&,
                          const std::string&) { return answer_bool(w.is_decorated()); }},
      {"is_resizable", [](CommandWindow& w, const json&,
                          const std::string&) { return answer_bool(w.is_resizable()); }},
      {"is_maximizable", [](CommandWindow& w, const json&,
                            const std::string&) { return answer_bool(w.is_maximizable()); }},
      {"is_minimizable", [](CommandWindow& w, const json&,
                            const std::string&) { return answer_bool(w.is_minimizable()); }},
      {"is_closable", [](CommandWindow& w, const json&,
                         const std::string&) { return answer_bool(w.is_closable()); }},
      {"is_visible", [](CommandWindow& w, const json&,
                        const std::string&) { return answer_bool(w.is_visible()); }},
      {"title",
       [](CommandWindow& w, const json&, const std::string&) {
         return answer(w.title(), [](const std::string& t) { return t; });
       }},
      {"scale_factor",
       [](CommandWindow& w, const json&, const std::string&) {
         return answer(w.scale_factor(), [](double s) { return s; });
       }},
      {"inner_position",
       [](CommandWindow& w, const json&, const std::string&) {
         return answer(w.inner_position(), position_json);
       }},
      {"outer_position",
       [](CommandWindow& w, const json&, const std::string&) {
         return answer(w.outer_position(), position_json);
       }},
      {"cursor_position",
       [](CommandWindow& w, const json&, const std::string&) {
         return answer(w.cursor_position(), position_json);
       }},
      {"inner_size", [](CommandWindow& w, const json&,
                        const std::string&) { return answer(w.inner_size(), size_json); }},
      {"outer_size", [](CommandWindow& w, const json&,
                        const std::string&) { return answer(w.outer_size(), size_json); }},
      {"current_monitor",
       [](CommandWindow& w, const json&, const std::string&) {
         return answer(w.current_monitor(), optional_monitor_json);
       }},
      {"primary_monitor",
       [](CommandWindow& w, const json&, const std::string&) {
         return answer(w.primary_monitor(), optional_monitor_json);
       }},
      {"available_monitors",
       [](CommandWindow& w, const json&, const std::string&) {
         return answer(w.monitors(), [](const std::vector<MonitorDescription>& ms) {
           json list = json::array();
           for (const auto& m : ms) list.push_back(monitor_json(m));
           return list;
         });
       }},
      {"monitor_from_point",
       [](CommandWindow& w, const json& args, const std::string& command) -> Outcome<json> {
         auto x = f64_arg(args, "x", command);
         if (!x) return Failure{x.error()};
         auto y = f64_arg(args, "y", command);
         if (!y) return Failure{y.error()};
         auto ms = w.monitors();
         if (!ms) return Failure{ms.error()};
         for (const auto& m : *ms) {
           const auto& g = m.geometry;
           if (*x >= g.x && *x < double(g.x) + g.width && *y >= g.y && *y < double(g.y) + g.height)
             return monitor_json(m);
         }
         return json(nullptr);
       }},
      {"toggle_maximize",
       [](CommandWindow& w, const json&, const std::string&) -> Outcome<json> {
         auto m = w.is_maximized();
         if (!m) return Failure{m.error()};
         return answer(*m ? w.unmaximize() : w.maximize());
       }},
      {"internal_toggle_maximize",
       [](CommandWindow& w, const json&, const std::string&) -> Outcome<json> {
         auto r = w.is_resizable();
         if (!r) return Failure{r.error()};
         if (!*r) return json(nullptr);
         auto m = w.is_maximized();
         if (!m) return Failure{m.error()};
         return answer(*m ? w.unmaximize() : w.maximize());
       }},
      {"minimize",
       [](CommandWindow& w, const json&, const std::string&) { return answer(w.minimize()); }},
      {"close",
       [](CommandWindow& w, const json&, const std::string&) { return answer(w.request_close()); }},
      {"destroy",
       [](CommandWindow& w, const json&, const std::string&) { return answer(w.destroy()); }},
      {"start_dragging", [](CommandWindow& w, const json&,
                            const std::string&) { return answer(w.start_dragging()); }},
  };
  return table;
}

}  // namespace

std::optional<Outcome<json>> run_window_command(const std::string& command, const json& args,
                                                const std::string& calling_label,
                                                const FindCommandWindow& find) {
  auto it = handlers().find(command);
  if (it == handlers().end()) return std::nullopt;
  auto label = optional_string_arg(args, "label", command);
  if (!label) return Outcome<json>(Failure{label.error()});
  auto window = find(label.value().value_or(calling_label));
  if (!window) return Outcome<json>(Failure{kWindowNotFound});
  return it->second(*window, args, command);
}

std::vector<std::string> window_command_names() {
  std::vector<std::string> out;
  for (const auto& [name, handler] : handlers()) out.push_back(name);
  return out;
}

std::string window_event_name(const std::string& kind) { return kWindowEventPrefix + kind; }

json resize_payload(PhysicalSize size) { return size_json(size); }
json move_payload(PhysicalPosition position) { return position_json(position); }
json scale_change_payload(double scale_factor, PhysicalSize size) {
  return {{"scaleFactor", scale_factor}, {"size", size_json(size)}};
}

}  // namespace tovemark::window
