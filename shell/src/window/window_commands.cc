/*
 * Runs the page's window commands by looking their names up in one table of handlers, each of
 * which queries or drives a CommandWindow and turns the outcome into JSON. run_window_command
 * finds the handler, then the target window, then calls the one with the other. The list of names
 * comes from the same table, so a handler added there is also registered with the bridge. Window
 * failures travel as Error values, while bad arguments are thrown and caught at that single entry
 * point.
 */
#include "window/window_commands.h"

#include <map>

#include "bridge/args.h"

namespace tovemark::window {

namespace {

using nlohmann::json;

json position_json(PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }
json size_json(PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }

// A monitor without a name gets an explicit null, so the key "name" is present either way.
json monitor_json(const MonitorDescription& m) {
  return {{"name", m.name ? json(*m.name) : json(nullptr)},
          {"size", size_json({m.geometry.width, m.geometry.height})},
          {"position", position_json({m.geometry.x, m.geometry.y})},
          {"scaleFactor", m.geometry.scale_factor}};
}

// Having no monitor is a successful answer of null, not an error.
json optional_monitor_json(const std::optional<MonitorDescription>& m) {
  return m ? monitor_json(*m) : json(nullptr);
}

// An error passes through with its text unchanged, and to_json runs only on a value. This is the
// one place where query results become answers, so a new query needs just a converter.
template <typename T, typename F>
Result<json> answer(Result<T> r, F to_json) {
  if (!r) return Error{r.error()};
  return json(to_json(*r));
}

// Operations have nothing to report, so success becomes null.
Result<json> answer(Status s) {
  if (!s) return Error{s.error()};
  return json(nullptr);
}

Result<json> answer_bool(Result<bool> r) {
  return answer(std::move(r), [](bool b) { return b; });
}

using Handler =
    std::function<Result<json>(CommandWindow&, const json& args, const std::string& command)>;

// The table is built on the first call, and the language makes that initialisation safe when
// several threads arrive together. It is constant afterwards, so lookups need no lock. Handlers
// receive the command name as well because argument errors quote it.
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
       [](CommandWindow& w, const json& args, const std::string& command) -> Result<json> {
         // Both coordinates are required: bridge::arg throws ArgError for a missing or mistyped
         // one, which run_window_command turns into the answer. This happens before the window is
         // asked for its monitors.
         double x = bridge::arg<double>(args, "x", command);
         double y = bridge::arg<double>(args, "y", command);
         auto ms = w.monitors();
         if (!ms) return Error{ms.error()};
         for (const auto& m : *ms) {
           const auto& g = m.geometry;
           // The left and top edges belong to a monitor, the right and bottom ones do not, so
           // neighbours never both claim a point: with widths of 1920 from x 0 and 1280 from x
           // 1920, the point 1920 falls on the second. Adding in double avoids integer overflow
           // and sign trouble for monitors left of the origin, where x -1280 plus 1280 must give
           // 0. If monitors overlap, the first in the list wins.
           if (x >= g.x && x < double(g.x) + g.width && y >= g.y && y < double(g.y) + g.height)
             return monitor_json(m);
         }
         // A point outside every monitor is answered with null.
         return json(nullptr);
       }},
      {"toggle_maximize",
       [](CommandWindow& w, const json&, const std::string&) -> Result<json> {
         // The state is read first, and if that fails the window is left as it is rather than
         // toggled blindly.
         auto m = w.is_maximized();
         if (!m) return Error{m.error()};
         return answer(*m ? w.unmaximize() : w.maximize());
       }},
      {"internal_toggle_maximize",
       [](CommandWindow& w, const json&, const std::string&) -> Result<json> {
         // The drag-region script sends this command on a double click. A window that cannot be
         // resized answers null, as a success, without its maximized state being read, so the page
         // sees no error for a gesture that does nothing.
         auto r = w.is_resizable();
         if (!r) return Error{r.error()};
         if (!*r) return json(nullptr);
         auto m = w.is_maximized();
         if (!m) return Error{m.error()};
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

std::optional<Result<json>> run_window_command(const std::string& command, const json& args,
                                               const std::string& calling_label,
                                               const FindCommandWindow& find) {
  // The name is checked before the arguments, so an unknown command gives nullopt even when its
  // arguments are malformed too.
  auto it = handlers().find(command);
  if (it == handlers().end()) return std::nullopt;
  try {
    auto label = bridge::opt_arg<std::string>(args, "label", command);
    // A label that is absent or null means the calling window; a given label wins over the
    // caller's, so a page can address another window.
    auto window = find(label.value_or(calling_label));
    if (!window) return Result<json>(Error{kWindowNotFound});
    // The local shared_ptr keeps the window object alive until the handler returns, even if the
    // registry drops it during the call, as may happen with "destroy".
    return it->second(*window, args, command);
  } catch (const bridge::ArgError& e) {
    // Covers a bad label as well as the handler's own arguments. Only ArgError is converted here;
    // other exceptions pass on to the caller.
    return Result<json>(Error{e.what()});
  }
}

std::vector<std::string> window_command_names() {
  std::vector<std::string> out;
  // The order by name comes from std::map; an unordered container would lose it.
  for (const auto& [name, handler] : handlers()) out.push_back(name);
  return out;
}

std::string window_event_name(const std::string& kind) { return kWindowEventPrefix + kind; }

json resize_payload(PhysicalSize size) { return size_json(size); }
json move_payload(PhysicalPosition position) { return position_json(position); }
// The size is nested under its own key: a factor of 2 with 10 by 20 gives scaleFactor 2.0 and size
// {width 10, height 20}.
json scale_change_payload(double scale_factor, PhysicalSize size) {
  return {{"scaleFactor", scale_factor}, {"size", size_json(size)}};
}

}  // namespace tovemark::window
