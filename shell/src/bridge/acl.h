// The compiled-in access list: which service commands the page may call, from where, and
// with which scopes. Built once; read-only afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovemark::bridge {

// One entry of a command's grant list.
struct Grant {
  bool local = true;                  // execution context: local content, or remote...
  std::string remote_pattern;         // ...whose URL matches this glob
  std::vector<std::string> windows;   // glob patterns on window labels
  std::vector<std::string> webviews;  // glob patterns on web-view labels
  std::optional<std::uint64_t> scope;
  bool operator==(const Grant&) const = default;
};

struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// Glob over labels: "*" any run, "?" one character, everything else literal.
bool glob_match(std::string_view pattern, std::string_view text);

class AccessList {
 public:
  // The program's own list: 123 keys for the window "main" and local content.
  static AccessList compiled_in();

  // Grants that allow `command` (the full key) for the caller, or nothing.
  std::optional<std::vector<Grant>> resolve(const std::string& command, const std::string& window,
                                            const std::string& webview, bool local,
                                            const std::string& url) const;

  // Whether the caller may run one of the program's own commands: they are the page's, so
  // they go to the windows and the origin that the list grants everything to.
  bool allows_app_command(const std::string& window, const std::string& webview, bool local,
                          const std::string& url) const;

  // Adds a grant (test executables grant their own commands).
  void allow(const std::string& command, Grant grant) {
    allowed_[command].push_back(std::move(grant));
  }

  const Scope* command_scope(std::uint64_t id) const;
  // Missing entries are an empty scope.
  Scope global_scope(const std::string& service_key) const;
  // Whether the application declares an access manifest of its own commands.
  bool has_app_manifest() const { return false; }

  const std::map<std::string, std::vector<Grant>>& allowed() const { return allowed_; }
  const std::map<std::string, std::vector<Grant>>& denied() const { return denied_; }

 private:
  std::map<std::string, std::vector<Grant>> allowed_;
  std::map<std::string, std::vector<Grant>> denied_;
  std::vector<Grant> app_grants_;
  std::map<std::uint64_t, Scope> scopes_;
  std::map<std::string, Scope> global_scopes_;
  std::unique_ptr<std::mutex> lock_ = std::make_unique<std::mutex>();
};

// The JSON form of the grants of a call (core/invoke.h Invoke::access).
std::vector<nlohmann::json> access_entries(const std::vector<Grant>& grants, const AccessList& acl);

// Scope ids of the compiled-in list.
inline constexpr std::uint64_t kScopeFsRead = 1;
inline constexpr std::uint64_t kScopeFsWrite = 2;
inline constexpr std::uint64_t kScopeHttp = 3;

}  // namespace tovemark::bridge
