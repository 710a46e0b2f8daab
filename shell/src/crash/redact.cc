/*
 * Replaces secrets in text and JSON with a fixed marker. redact() walks a JSON value and sends its
 * strings through redact_text(), which filters `code` parameters first, then bearer tokens, then
 * the literal secrets it was given. link_secrets() picks the `code` values out of launch arguments
 * with the same rules for where a parameter starts and ends.
 */
#include "crash/redact.h"

#include <cctype>

#include "platform/text.h"

namespace tovemark::crash {

namespace {

// `at` may equal the size but not exceed it, as substr throws beyond that. Callers only move it
// past text that already matched.
bool starts_ci(std::string_view s, size_t at, std::string_view prefix) {
  return platform::istarts_with(s.substr(at), prefix);
}

// The cast is needed because the ctype functions are undefined for negative char values.
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Length of a parameter separator ("?", "&", "#" or their percent escapes) at `i`.
size_t separator_at(std::string_view s, size_t i) {
  if (s[i] == '?' || s[i] == '&' || s[i] == '#') return 1;
  for (const char* esc : {"%3F", "%26", "%23"})
    if (starts_ci(s, i, esc)) return 3;
  return 0;
}

// Where the value of a `code` parameter that starts at `i` ends.
size_t code_value_end(std::string_view s, size_t i) {
  while (i < s.size()) {
    char c = s[i];
    if (c == '%') {
      // An escape belongs to the value unless it encodes a separator: "a%2Fb%26next=1" ends after
      // "a%2Fb". A lone "%" ends it too.
      if (i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2]) && !starts_ci(s, i, "%26") &&
          !starts_ci(s, i, "%23")) {
        i += 3;
        continue;
      }
      break;
    }
    if (c == '&' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' || is_space(c)) break;
    ++i;
  }
  return i;
}

std::string redact_code_params(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    size_t sep = separator_at(s, i);
    // The name must follow a separator directly, so "barcode=1" stays; "?codex=2" stays because no
    // "=" comes after "code".
    if (sep && starts_ci(s, i + sep, "code")) {
      size_t eq = i + sep + 4;
      size_t eq_len = eq < s.size() && s[eq] == '=' ? 1 : starts_ci(s, eq, "%3D") ? 3 : 0;
      if (eq_len) {
        size_t value = eq + eq_len;
        out.append(s.substr(i, value - i)).append(kFiltered);
        i = code_value_end(s, value);
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

std::string redact_bearer(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    if (starts_ci(s, i, "bearer") && i + 6 < s.size() && is_space(s[i + 6])) {
      size_t v = i + 6;
      while (v < s.size() && is_space(s[v])) ++v;
      size_t end = v;
      while (end < s.size() && !is_space(s[end]) && s[end] != '"' && s[end] != '\'' &&
             s[end] != ',')
        ++end;
      // With nothing after the blanks there is no token, and the text is copied unchanged.
      if (end > v) {
        out.append(s.substr(i, v - i)).append(kFiltered);
        i = end;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

bool is_authorization(std::string_view key) { return platform::iequals(key, "authorization"); }

Json walk(const Json& v, const std::vector<std::string>& secrets, int depth) {
  if (v.is_string()) return redact_text(v.get_ref<const std::string&>(), secrets);
  // Bounds the recursion. Strings are handled before this test, so one just past the limit is
  // still redacted rather than replaced by "[Depth]".
  if (depth > 64) return "[Depth]";
  if (v.is_array()) {
    // Headers may also come as [name, value] pairs. The value is replaced whatever its type, while
    // a null object member below stays null.
    if (v.size() == 2 && v[0].is_string() && is_authorization(v[0].get_ref<const std::string&>()))
      return Json::array({v[0], kFiltered});
    Json out = Json::array();
    for (const auto& item : v) out.push_back(walk(item, secrets, depth + 1));
    return out;
  }
  if (v.is_object()) {
    Json out = Json::object();
    for (auto it = v.begin(); it != v.end(); ++it)
      out[it.key()] = is_authorization(it.key()) && !it->is_null() ? Json(kFiltered)
                                                                   : walk(*it, secrets, depth + 1);
    return out;
  }
  return v;
}

}  // namespace

std::string redact_text(std::string_view text, const std::vector<std::string>& secrets) {
  std::string out = redact_bearer(redact_code_params(text));
  for (const auto& secret : secrets) {
    // Very short secrets would match inside ordinary words.
    if (secret.size() < 4) continue;
    std::string next;
    size_t from = 0, at;
    while ((at = out.find(secret, from)) != std::string::npos) {
      next.append(out, from, at - from).append(kFiltered);
      from = at + secret.size();
    }
    // A match always moves `from` past zero, so zero means the secret did not occur and `out`
    // stays as it is.
    if (from == 0) continue;
    next.append(out, from, std::string::npos);
    out = std::move(next);
  }
  return out;
}

Json redact(const Json& value, const std::vector<std::string>& secrets) {
  return walk(value, secrets, 0);
}

std::vector<std::string> link_secrets(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const auto& a : args) {
    if (!starts_ci(a, 0, "tovemark://")) continue;
    for (size_t i = 0; i < a.size(); ++i) {
      size_t sep = separator_at(a, i);
      if (!sep || !starts_ci(a, i + sep, "code=")) continue;
      size_t start = i + sep + 5;
      size_t end = code_value_end(a, start);
      if (end > start) out.push_back(a.substr(start, end - start));
    }
  }
  return out;
}

}  // namespace tovemark::crash
