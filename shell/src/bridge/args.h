// Argument extraction for command handlers.
//
//   auto rid = arg<std::uint32_t>(inv, "rid");           // required
//   auto label = opt_arg<std::string>(inv, "label");     // absent or null: nullopt
//   auto events = app.bridge().channel(inv.webview, channel_id_arg(inv, "onEvent"));
//
// Keys are the page's lower camel case names ("eventId" for a parameter event_id). A failure
// throws ArgError, whose text is what the page receives; the dispatcher answers it for you.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bridge/invoke.h"

namespace tovemark::bridge {

// Thrown by extraction; what() is the full error text of the call.
class ArgError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown by a conversion; what() is the reader's message, wrapped by the caller.
class ConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a JSON value that was found is named in messages: "string \"x\"", "integer `5`", "map"...
std::string describe_json(const Json& value);
[[noreturn]] void throw_invalid_type(const Json& found, std::string_view expected);

// "invalid args `key` for command `command`: reason"
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);

template <class T, class = void>
struct ArgType;

template <>
struct ArgType<Json> {
  static Json from(const Json& v) { return v; }
};
template <>
struct ArgType<std::string> {
  static std::string from(const Json& v) {
    if (!v.is_string()) throw_invalid_type(v, "a string");
    return v.get<std::string>();
  }
};
template <>
struct ArgType<bool> {
  static bool from(const Json& v) {
    if (!v.is_boolean()) throw_invalid_type(v, "a boolean");
    return v.get<bool>();
  }
};
template <>
struct ArgType<double> {
  static double from(const Json& v) {
    if (!v.is_number()) throw_invalid_type(v, "f64");
    return v.get<double>();
  }
};

const char* integer_name(bool is_signed, int bits);
[[noreturn]] void throw_invalid_value(const Json& found, std::string_view expected);

template <class T>
struct ArgType<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static T from(const Json& v) {
    const char* name = integer_name(std::is_signed_v<T>, sizeof(T) * 8);
    if (v.is_number_unsigned()) {
      auto n = v.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        throw_invalid_value(v, name);
      return static_cast<T>(n);
    }
    if (v.is_number_integer()) {
      auto n = v.get<std::int64_t>();
      if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          (n > 0 && static_cast<std::uint64_t>(n) >
                        static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
        throw_invalid_value(v, name);
      return static_cast<T>(n);
    }
    throw_invalid_type(v, name);
  }
};

template <class T>
struct ArgType<std::vector<T>> {
  static std::vector<T> from(const Json& v) {
    if (!v.is_array()) throw_invalid_type(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) out.push_back(ArgType<T>::from(item));
    return out;
  }
};

template <class T>
struct ArgType<std::optional<T>> {
  static std::optional<T> from(const Json& v) {
    if (v.is_null()) return std::nullopt;
    return ArgType<T>::from(v);
  }
};

template <class T>
struct ArgType<std::map<std::string, T>> {
  static std::map<std::string, T> from(const Json& v) {
    if (!v.is_object()) throw_invalid_type(v, "a map");
    std::map<std::string, T> out;
    for (auto it = v.begin(); it != v.end(); ++it) out.emplace(it.key(), ArgType<T>::from(*it));
    return out;
  }
};

namespace detail {
// The member `key` of `args`, nullptr when absent or when `args` is no object; throws for an
// unnamed key.
const Json* lookup_arg(const Json& args, std::string_view key, std::string_view command);
// The same in a call's body; throws for a bytes body.
const Json* lookup_arg(const Invoke& inv, std::string_view key);
[[noreturn]] void throw_missing(std::string_view command, std::string_view key);

template <class T>
T convert(const Json& value, std::string_view key, std::string_view command) {
  try {
    return ArgType<T>::from(value);
  } catch (const ConvertError& e) {
    throw ArgError(invalid_args_text(key, command, e.what()));
  }
}
}  // namespace detail

template <class T>
T arg(const Invoke& inv, std::string_view key) {
  const Json* value = detail::lookup_arg(inv, key);
  if (!value) detail::throw_missing(inv.command, key);
  return detail::convert<T>(*value, key, inv.command);
}

template <class T>
std::optional<T> opt_arg(const Invoke& inv, std::string_view key) {
  const Json* value = detail::lookup_arg(inv, key);
  if (!value || value->is_null()) return std::nullopt;
  return detail::convert<T>(*value, key, inv.command);
}

// The same over an argument object of the command `command`, for code that holds no Invoke.
template <class T>
T arg(const Json& args, std::string_view key, std::string_view command) {
  const Json* value = detail::lookup_arg(args, key, command);
  if (!value) detail::throw_missing(command, key);
  return detail::convert<T>(*value, key, command);
}

template <class T>
std::optional<T> opt_arg(const Json& args, std::string_view key, std::string_view command) {
  const Json* value = detail::lookup_arg(args, key, command);
  if (!value || value->is_null()) return std::nullopt;
  return detail::convert<T>(*value, key, command);
}

// Parses "__CHANNEL__:<id>"; the error names the bad value.
std::optional<std::uint32_t> parse_channel_value(const Json& value, std::string* error);
// The id of a channel argument; throws ArgError like arg<>().
std::uint32_t channel_id_arg(const Invoke& inv, std::string_view key);

}  // namespace tovemark::bridge
