#include "bridge/acl.h"

#include <initializer_list>

#include "platform/text.h"

namespace tovemark::bridge {

bool glob_match(std::string_view pattern, std::string_view text) {
  return platform::wildcard_match(pattern, text, '?');
}

namespace {

struct Group {
  const char* service;
  std::initializer_list<const char*> commands;
  std::optional<std::uint64_t> scope;
  int grants;
};

// The granted commands, by service.
const Group kGranted[] = {
    {"app", {"name", "version", "shell_version"}, std::nullopt, 1},
    {"clipboard-manager", {"write_text"}, std::nullopt, 1},
    {"deep-link", {"get_current"}, std::nullopt, 2},
    {"event", {"emit", "emit_to", "listen", "unlisten"}, std::nullopt, 1},
    {"fs",
     {"exists", "fstat", "lstat", "open", "read", "read_dir", "read_file", "read_text_file",
      "read_text_file_lines", "read_text_file_lines_next", "seek", "stat", "unwatch", "watch"},
     kScopeFsRead,
     1},
    {"fs",
     {"copy_file", "create", "ftruncate", "mkdir", "remove", "rename", "truncate", "write",
      "write_file", "write_text_file"},
     kScopeFsWrite,
     1},
    {"http", {"fetch", "fetch_cancel", "fetch_read_body", "fetch_send"}, kScopeHttp, 1},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}, std::nullopt, 1},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"},
     std::nullopt,
     1},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"},
     std::nullopt,
     1},
    {"process", {"exit", "restart"}, std::nullopt, 1},
    {"resources", {"close"}, std::nullopt, 1},
    {"sentry", {"breadcrumb", "event"}, std::nullopt, 2},
    {"shell", {"open"}, std::nullopt, 1},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
      "set_visible"},
     std::nullopt,
     1},
    {"updater", {"check", "download", "download_and_install", "install"}, std::nullopt, 1},
    {"window-state", {"restore_state", "save_window_state"}, std::nullopt, 1},
    {"window",
     {"available_monitors",
      "close",
      "current_monitor",
      "cursor_position",
      "destroy",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_closable",
      "is_decorated",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "minimize",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "start_dragging",
      "theme",
      "title",
      "toggle_maximize"},
     std::nullopt,
     1},
};

bool any_match(const std::vector<std::string>& patterns, const std::string& label) {
  for (const auto& p : patterns)
    if (glob_match(p, label)) return true;
  return false;
}

bool grant_matches(const Grant& g, const std::string& window, const std::string& webview,
                   bool local, const std::string& url) {
  bool context = g.local ? local : (!local && glob_match(g.remote_pattern, url));
  return context && (any_match(g.webviews, webview) || any_match(g.windows, window));
}

}  // namespace

AccessList AccessList::compiled_in() {
  AccessList list;
  for (const Group& group : kGranted) {
    for (const char* command : group.commands) {
      auto& grants = list.allowed_["plugin:" + std::string(group.service) + "|" + command];
      for (int i = 0; i < group.grants; ++i)
        grants.push_back(Grant{true, "", {"main"}, {}, group.scope});
    }
  }
  Scope appdata{{nlohmann::json{{"path", "$APPDATA/**"}}}, {}};
  list.scopes_[kScopeFsRead] = appdata;
  list.scopes_[kScopeFsWrite] = appdata;
  list.scopes_[kScopeHttp] = Scope{{nlohmann::json{{"url", "https://*"}}}, {}};
  list.global_scopes_["clipboard-manager"] = Scope{};
  return list;
}

std::optional<std::vector<Grant>> AccessList::resolve(const std::string& command,
                                                      const std::string& window,
                                                      const std::string& webview, bool local,
                                                      const std::string& url) const {
  std::lock_guard guard(*lock_);
  if (auto denied = denied_.find(command); denied != denied_.end()) {
    for (const Grant& g : denied->second)
      if (g.local ? local : (!local && glob_match(g.remote_pattern, url))) return std::nullopt;
  }
  auto it = allowed_.find(command);
  if (it == allowed_.end()) return std::nullopt;
  std::vector<Grant> selected;
  for (const Grant& g : it->second)
    if (grant_matches(g, window, webview, local, url)) selected.push_back(g);
  if (selected.empty()) return std::nullopt;
  return selected;
}

const Scope* AccessList::command_scope(std::uint64_t id) const {
  auto it = scopes_.find(id);
  return it == scopes_.end() ? nullptr : &it->second;
}

Scope AccessList::global_scope(const std::string& service_key) const {
  auto it = global_scopes_.find(service_key);
  return it == global_scopes_.end() ? Scope{} : it->second;
}

std::vector<nlohmann::json> access_entries(const std::vector<Grant>& grants,
                                           const AccessList& acl) {
  using Json = nlohmann::json;
  std::vector<Json> out;
  for (const Grant& g : grants) {
    Json entry{{"local", g.local}, {"windows", g.windows}, {"webviews", g.webviews}};
    if (!g.local) entry["remote"] = g.remote_pattern;
    if (g.scope) {
      Json scope{{"id", *g.scope}, {"allow", Json::array()}, {"deny", Json::array()}};
      if (const Scope* s = acl.command_scope(*g.scope)) {
        scope["allow"] = s->allow;
        scope["deny"] = s->deny;
      }
      entry["scope"] = std::move(scope);
    }
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace tovemark::bridge
