// Event names, targets, the per-web-view listener registry and the scripts that register,
// remove and deliver events in a page.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovemark::bridge {

inline constexpr const char* kEventNameRule =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// Letters and digits (Unicode), "-", "/", ":" and "_"; the empty name passes.
bool is_valid_event_name(std::string_view name);

struct EventTarget {
  enum class Kind { kAny, kAnyLabel, kApp, kWindow, kWebview, kWebviewWindow };
  Kind kind = Kind::kAny;
  std::string label;

  static EventTarget any() { return {}; }
  static EventTarget any_label(std::string l) { return {Kind::kAnyLabel, std::move(l)}; }
  static EventTarget window(std::string l) { return {Kind::kWindow, std::move(l)}; }
  static EventTarget webview(std::string l) { return {Kind::kWebview, std::move(l)}; }
  static EventTarget webview_window(std::string l) { return {Kind::kWebviewWindow, std::move(l)}; }

  // Reads {"kind": ..., "label": ...}; the error is the reader's text.
  static std::optional<EventTarget> from_json(const nlohmann::json& value, std::string* error);
  nlohmann::json to_json() const;
  bool operator==(const EventTarget&) const = default;
};

// Whether a listener registered with `listener` receives an emission to `emission`.
bool target_matches(const EventTarget& listener, const EventTarget& emission);

// Page-side listeners, per web view and event name.
class EventRegistry {
 public:
  std::uint32_t next_id() { return next_id_.fetch_add(1); }
  void add(const std::string& webview, const std::string& event, std::uint32_t id,
           EventTarget target);
  void remove(const std::string& webview, const std::string& event, std::uint32_t id);
  void drop_webview(const std::string& webview);
  bool has_listeners(const std::string& webview, const std::string& event) const;
  // Ids of matching listeners per web view, only web views with at least one; nothing given
  // means every listener.
  std::vector<std::pair<std::string, std::vector<std::uint32_t>>> matching(
      const std::string& event, const std::optional<EventTarget>& emission) const;

 private:
  std::atomic<std::uint32_t> next_id_{0};
  mutable std::mutex lock_;
  std::map<std::string, std::map<std::string, std::map<std::uint32_t, EventTarget>>> listeners_;
};

std::string listen_script(const std::string& event, std::uint32_t event_id,
                          const EventTarget& target, std::uint32_t handler);
std::string unlisten_script(const std::string& event, std::uint32_t event_id);
// `event_json` and `payload_json` are already JSON text.
std::string emit_script(const std::string& event_json, const std::string& payload_json,
                        const std::vector<std::uint32_t>& ids);

}  // namespace tovemark::bridge
