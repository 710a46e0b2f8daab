/*
 * Tracks which page listens to which event, decides whether a listener gets an emission, and
 * writes the scripts that carry this into the page. EventRegistry holds the listeners by web view,
 * event name and id behind one lock; matching filters them with target_matches and returns ids in
 * the form emit_script takes. listen_script and unlisten_script change a table in the page itself,
 * so an id has to name the same listener there and in the registry. The registry runs no scripts.
 */
#include "bridge/events.h"

#include "bridge/protocol.h"
#include "platform/system.h"
#include "platform/utf8.h"

namespace tovemark::bridge {

namespace {

const char* kind_name(EventTarget::Kind k) {
  switch (k) {
    case EventTarget::Kind::kAny:
      return "Any";
    case EventTarget::Kind::kAnyLabel:
      return "AnyLabel";
    case EventTarget::Kind::kApp:
      return "App";
    case EventTarget::Kind::kWindow:
      return "Window";
    case EventTarget::Kind::kWebview:
      return "Webview";
    case EventTarget::Kind::kWebviewWindow:
      return "WebviewWindow";
  }
  // Reached only for a value outside the enum.
  return "Any";
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  size_t i = 0;
  while (i < name.size()) {
    auto cp = platform::utf8_next(name, i);
    // Names are read by code point, not by byte. A sequence that does not decode, such as a lone
    // \xFF, refuses the whole name.
    if (!cp) return false;
    if (*cp == '-' || *cp == '/' || *cp == ':' || *cp == '_') continue;
    if (!platform::is_unicode_alnum(*cp)) return false;
  }
  return true;
}

std::optional<EventTarget> EventTarget::from_json(const nlohmann::json& v, std::string* error) {
  auto fail = [&](std::string text) -> std::optional<EventTarget> {
    // The caller may pass null for error; it is written only on failure.
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  if (!v.is_object()) return fail("invalid type: expected an event target with a `kind`");
  auto kind = v.find("kind");
  if (kind == v.end()) return fail("missing field `kind`");
  if (!kind->is_string()) return fail("invalid type for field `kind`, expected a string");
  std::string k = kind->get<std::string>();
  static const std::pair<const char*, Kind> kKinds[] = {
      {"Any", Kind::kAny},         {"AnyLabel", Kind::kAnyLabel},
      {"App", Kind::kApp},         {"Window", Kind::kWindow},
      {"Webview", Kind::kWebview}, {"WebviewWindow", Kind::kWebviewWindow}};
  for (auto [name, value] : kKinds) {
    if (k != name) continue;
    EventTarget t{value, ""};
    // Any and App carry no label, so one sent along with them is ignored rather than refused.
    if (value == Kind::kAny || value == Kind::kApp) return t;
    auto label = v.find("label");
    if (label == v.end()) return fail("missing field `label`");
    if (!label->is_string()) return fail("invalid type for field `label`, expected a string");
    t.label = label->get<std::string>();
    return t;
  }
  return fail("unknown variant `" + k +
              "`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`");
}

nlohmann::json EventTarget::to_json() const {
  nlohmann::json j{{"kind", kind_name(kind)}};
  if (kind != Kind::kAny && kind != Kind::kApp) j["label"] = label;
  return j;
}

bool target_matches(const EventTarget& listener, const EventTarget& emission) {
  using K = EventTarget::Kind;
  // The order of the tests matters: Any matches everything, even App; App then matches only App;
  // only after that do labels count. A Window "main" listener and a WebviewWindow "main" emission
  // share the label and differ in kind, so the last line decides and they match, while Window and
  // Webview do not.
  if (listener.kind == K::kAny || emission.kind == K::kAny) return true;
  if (listener.kind == K::kApp || emission.kind == K::kApp) return listener.kind == emission.kind;
  if (listener.label != emission.label) return false;
  if (listener.kind == K::kAnyLabel || emission.kind == K::kAnyLabel) return true;
  if (listener.kind == emission.kind) return true;
  // A web-view window is both a window and a web view.
  return listener.kind == K::kWebviewWindow || emission.kind == K::kWebviewWindow;
}

void EventRegistry::add(const std::string& webview, const std::string& event, std::uint32_t id,
                        EventTarget target) {
  std::lock_guard g(lock_);
  // Adding the same web view, event and id again replaces the target.
  listeners_[webview][event][id] = std::move(target);
}

void EventRegistry::remove(const std::string& webview, const std::string& event, std::uint32_t id) {
  std::lock_guard g(lock_);
  auto w = listeners_.find(webview);
  if (w == listeners_.end()) return;
  auto e = w->second.find(event);
  if (e == w->second.end()) return;
  e->second.erase(id);
  // The web view's own entry stays, even when empty, until drop_webview; the lookups treat it like
  // a missing one.
  if (e->second.empty()) w->second.erase(e);
}

void EventRegistry::drop_webview(const std::string& webview) {
  std::lock_guard g(lock_);
  listeners_.erase(webview);
}

bool EventRegistry::has_listeners(const std::string& webview, const std::string& event) const {
  std::lock_guard g(lock_);
  auto w = listeners_.find(webview);
  if (w == listeners_.end()) return false;
  auto e = w->second.find(event);
  return e != w->second.end() && !e->second.empty();
}

std::vector<std::pair<std::string, std::vector<std::uint32_t>>> EventRegistry::matching(
    const std::string& event, const std::optional<EventTarget>& emission) const {
  std::lock_guard g(lock_);
  std::vector<std::pair<std::string, std::vector<std::uint32_t>>> out;
  for (const auto& [webview, events] : listeners_) {
    // find rather than operator[], which would add an empty entry for each event asked about.
    auto e = events.find(event);
    if (e == events.end()) continue;
    std::vector<std::uint32_t> ids;
    for (const auto& [id, target] : e->second)
      if (!emission || target_matches(target, *emission)) ids.push_back(id);
    if (!ids.empty()) out.emplace_back(webview, std::move(ids));
  }
  return out;
}

std::string listen_script(const std::string& event, std::uint32_t event_id,
                          const EventTarget& target, std::uint32_t handler) {
  std::string store = protocol::kListenersObject;
  // dump gives a quoted and escaped literal, so a quote in the name cannot end the string in the
  // script. It throws on invalid UTF-8.
  std::string ev = nlohmann::json(event).dump();
  // Object.create(null) makes tables without inherited members, so an event called "constructor"
  // starts out undefined like any other. configurable:true is needed for the delete in
  // unlisten_script to remove the entry. The handler is read from window when this script runs, so
  // it must exist by then.
  return "(function(){var k=\"" + store +
         "\";if(window[k]===undefined){Object.defineProperty(window,k,{value:Object.create(null)})}"
         "var s=window[k];var e=" +
         ev +
         ";if(s[e]===undefined){Object.defineProperty(s,e,{value:Object.create(null)})}"
         "Object.defineProperty(s[e]," +
         std::to_string(event_id) + ",{configurable:true,value:{target:" + target.to_json().dump() +
         ",handler:window[\"_" + std::to_string(handler) + "\"]}})})();" + protocol::kScriptEnd;
}

std::string unlisten_script(const std::string& event, std::uint32_t event_id) {
  // An unknown event or id changes nothing in the page.
  return "(function(){var s=window[\"" + std::string(protocol::kListenersObject) +
         "\"];var e=" + nlohmann::json(event).dump() + ";if(s&&s[e]){delete s[e][" +
         std::to_string(event_id) + "]}})();" + protocol::kScriptEnd;
}

std::string emit_script(const std::string& event_json, const std::string& payload_json,
                        const std::vector<std::uint32_t>& ids) {
  // The ids go in as a JSON array, {3, 5} as [3,5]. A page without the listeners function skips
  // the emission silently.
  return "(function(){var f=window[\"" + std::string(protocol::kListenersFunction) +
         "\"];if(f){f({event:" + event_json + ",payload:" + payload_json + "}," +
         nlohmann::json(ids).dump() + ")}})();" + protocol::kScriptEnd;
}

}  // namespace tovemark::bridge
