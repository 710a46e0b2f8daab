/*
 * Decides whether a window's page may call a command, from a JSON list built into the program. The
 * list is read once into grants kept by full command name, with scopes kept apart under numeric
 * ids that the grants refer to. A lookup checks denials first, then returns the grants that fit
 * the caller's origin and labels; the app's own commands need just one fitting grant. The grants
 * found can be written out as JSON, with their scope ids replaced by the scopes' contents.
 */
#include "bridge/acl.h"

#include <stdexcept>

#include "platform/text.h"

namespace tovemark::bridge {

namespace generated {
extern const unsigned char access_list_json[];
extern const size_t access_list_json_size;
}  // namespace generated

bool glob_match(std::string_view pattern, std::string_view text) {
  return platform::wildcard_match(pattern, text, '?');
}

namespace {

// The list the build compiles in from shell/access-list.json (the browser tests' stand-in
// bridge reads the same file).
std::string_view access_list_text() {
  return {reinterpret_cast<const char*>(generated::access_list_json),
          generated::access_list_json_size};
}

// An unknown name throws, so a misspelt scope in the list stops the load instead of leaving a
// grant without its scope.
std::uint64_t scope_id(const std::string& name) {
  if (name == "fs-read") return kScopeFsRead;
  if (name == "fs-write") return kScopeFsWrite;
  if (name == "http") return kScopeHttp;
  throw std::logic_error("access list: unknown scope " + name);
}

bool any_match(const std::vector<std::string>& patterns, const std::string& label) {
  for (const auto& p : patterns)
    if (glob_match(p, label)) return true;
  return false;
}

// The origin must fit and so must one label. A local grant never fits a remote page, nor a remote
// grant a local one. With no webview patterns, as in the compiled-in grants, the window label
// alone decides.
bool grant_matches(const Grant& g, const std::string& window, const std::string& webview,
                   bool local, const std::string& url) {
  bool context = g.local ? local : (!local && glob_match(g.remote_pattern, url));
  return context && (any_match(g.webviews, webview) || any_match(g.windows, window));
}

}  // namespace

AccessList AccessList::compiled_in() {
  using nlohmann::json;
  // A list that does not read is a fault of the build, not of the user's input.
  const json doc = json::parse(access_list_text());
  Grant base{true, "", doc.at("windows").get<std::vector<std::string>>(), {}, std::nullopt};
  AccessList list;
  for (const json& group : doc.at("granted")) {
    Grant grant = base;
    if (auto scope = group.find("scope"); scope != group.end())
      grant.scope = scope_id(scope->get<std::string>());
    // The same grant is stored this many times: with "grants": 2, resolve returns two equal grants
    // and access_entries writes two equal entries.
    const int times = group.value("grants", 1);
    const std::string prefix = "plugin:" + group.at("service").get<std::string>() + "|";
    for (const json& command : group.at("commands")) {
      // Service "fs" and command "open" give the key "plugin:fs|open", which resolve must be given
      // exactly; only labels and URLs are matched as patterns.
      auto& grants = list.allowed_[prefix + command.get<std::string>()];
      for (int i = 0; i < times; ++i) grants.push_back(grant);
    }
  }
  list.app_grants_.push_back(base);
  for (const auto& [name, scope] : doc.at("scopes").items())
    list.scopes_[scope_id(name)] =
        Scope{scope.value("allow", std::vector<json>{}), scope.value("deny", std::vector<json>{})};
  list.global_scopes_["clipboard-manager"] = Scope{};
  return list;
}

std::optional<std::vector<Grant>> AccessList::resolve(const std::string& command,
                                                      const std::string& window,
                                                      const std::string& webview, bool local,
                                                      const std::string& url) const {
  std::lock_guard guard(*lock_);
  // A denial looks at the origin alone, so it holds for every window and overrides any grant.
  if (auto denied = denied_.find(command); denied != denied_.end()) {
    for (const Grant& g : denied->second)
      if (g.local ? local : (!local && glob_match(g.remote_pattern, url))) return std::nullopt;
  }
  auto it = allowed_.find(command);
  if (it == allowed_.end()) return std::nullopt;
  std::vector<Grant> selected;
  for (const Grant& g : it->second)
    if (grant_matches(g, window, webview, local, url)) selected.push_back(g);
  // No fitting grant gives the same answer as an unknown command, so a returned list is never
  // empty.
  if (selected.empty()) return std::nullopt;
  return selected;
}

bool AccessList::allows_app_command(const std::string& window, const std::string& webview,
                                    bool local, const std::string& url) const {
  for (const Grant& g : app_grants_)
    if (grant_matches(g, window, webview, local, url)) return true;
  return false;
}

// The pointer leads into this list, so it must not outlive it.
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
      // A scope id the list does not hold still yields an entry, with empty allow and deny arrays.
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
