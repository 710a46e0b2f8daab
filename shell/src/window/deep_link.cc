/*
 * Turns the deep-link JSON into a DeepLinkConfig or the text of the first mismatch. The desktop
 * value is read first, as one record or a list of them, then the mobile list; absent or null
 * members leave their part empty. The helpers report a mismatch as an empty optional, and the
 * parser chooses the error text, using kind_of to name what it found.
 */
#include "window/deep_link.h"

#include <nlohmann/json.hpp>

namespace tovemark::window {

namespace {

using nlohmann::json;

const char* kind_of(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean";
    case json::value_t::string:
      return "string";
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "number";
  }
}

// All or nothing: one element that is not a string refuses the whole list, while an empty array
// gives an empty list.
std::optional<std::vector<std::string>> string_list(const json& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : v) {
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}

// An empty result has two meanings, told apart by ok: absent or null leaves it alone, a wrong type
// sets it to false. It is never set back to true, so one flag can serve several calls.
std::optional<std::string> optional_string(const json& obj, const char* key, bool& ok) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    ok = false;
    return std::nullopt;
  }
  return it->get<std::string>();
}

std::optional<DesktopProtocol> protocol(const json& v) {
  if (!v.is_object()) return std::nullopt;
  auto it = v.find("schemes");
  if (it == v.end()) return std::nullopt;
  // Of the three members only schemes is required, though it may be an empty list.
  auto schemes = string_list(*it);
  if (!schemes) return std::nullopt;
  bool ok = true;
  DesktopProtocol p{*schemes, optional_string(v, "name", ok), optional_string(v, "role", ok)};
  if (!ok) return std::nullopt;
  return p;
}

}  // namespace

Result<DeepLinkConfig> parse_deep_link_config(const json& value) {
  DeepLinkConfig config;
  if (value.is_null()) return config;
  if (!value.is_object())
    return Error{std::string("invalid type: ") + kind_of(value) + ", expected struct Config"};

  if (auto it = value.find("desktop"); it != value.end() && !it->is_null()) {
    bool matched = false;
    if (auto one = protocol(*it)) {
      config.desktop.push_back(std::move(*one));
      matched = true;
    } else if (it->is_array()) {
      // An empty array matches and gives no records; only an element that is no record undoes the
      // match.
      matched = true;
      for (const auto& e : *it) {
        auto p = protocol(e);
        if (!p) {
          matched = false;
          config.desktop.clear();
          break;
        }
        config.desktop.push_back(std::move(*p));
      }
    }
    if (!matched) return Error{"data did not match any variant of untagged enum DesktopProtocol"};
  }

  if (auto it = value.find("mobile"); it != value.end() && !it->is_null()) {
    if (!it->is_array())
      return Error{std::string("invalid type: ") + kind_of(*it) + ", expected a sequence"};
    for (const auto& e : *it) {
      if (!e.is_object())
        return Error{"invalid type: " + std::string(kind_of(e)) +
                     ", expected struct AssociatedDomain"};
      auto host = e.find("host");
      if (host == e.end() || !host->is_string()) return Error{"missing field `host`"};
      AssociatedDomain d{host->get<std::string>(), {}};
      auto prefix = e.find("pathPrefix");
      // The second spelling is tried only when the first is absent. A pathPrefix of null still
      // counts as present, so path-prefix is then ignored and the list stays empty.
      if (prefix == e.end()) prefix = e.find("path-prefix");
      if (prefix != e.end() && !prefix->is_null()) {
        auto list = string_list(*prefix);
        if (!list)
          return Error{"invalid type: " + std::string(kind_of(*prefix)) + ", expected a sequence"};
        d.path_prefix = std::move(*list);
      }
      config.mobile.push_back(std::move(d));
    }
  }
  return config;
}

}  // namespace tovemark::window
