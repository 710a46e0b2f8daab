/*
 * Turns the JSON values of a call into typed arguments and words the errors the page gets when
 * that fails. A lookup finds the value under its key, the ArgType templates convert it, and a
 * failed conversion throws ConvertError with only the reason. The caller then wraps that reason
 * with the key and command into an ArgError. Channel ids take their own route, because they arrive
 * as prefixed strings.
 */
#include "bridge/args.h"

#include <charconv>

#include "bridge/protocol.h"

namespace tovemark::bridge {

std::string describe_json(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    // The library keeps non-negative and signed integers as separate types; both read as "integer"
    // in messages.
    case Json::value_t::number_unsigned:
    case Json::value_t::number_integer:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      return "string " + v.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// For a value of the wrong JSON kind. The string "5" where a u32 is wanted gives: invalid type:
// string "5", expected u32.
void throw_invalid_type(const Json& found, std::string_view expected) {
  throw ConvertError("invalid type: " + describe_json(found) + ", expected " +
                     std::string(expected));
}

// For a value of the right kind but out of range. 256 for a u8 gives: invalid value: integer
// `256`, expected u8.
void throw_invalid_value(const Json& found, std::string_view expected) {
  throw ConvertError("invalid value: " + describe_json(found) + ", expected " +
                     std::string(expected));
}

// The width comes from sizeof(T) * 8, and a width other than 8, 16 or 32 is named as 64 bits.
const char* integer_name(bool is_signed, int bits) {
  switch (bits) {
    case 8:
      return is_signed ? "i8" : "u8";
    case 16:
      return is_signed ? "i16" : "u16";
    case 32:
      return is_signed ? "i32" : "u32";
    default:
      return is_signed ? "i64" : "u64";
  }
}

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

namespace detail {

// The result points into args, so it is good only while args lives unchanged. An empty key throws
// before args is looked at, even for optional arguments.
const Json* lookup_arg(const Json& args, std::string_view key, std::string_view command) {
  if (key.empty())
    throw ArgError(
        invalid_args_text(key, command,
                          "command " + std::string(command) +
                              " has an argument with no name with a non-optional value"));
  if (!args.is_object()) return nullptr;
  auto it = args.find(std::string(key));
  return it == args.end() ? nullptr : &*it;
}

// An empty key skips the bytes error, so that the overload above reports the missing name instead.
const Json* lookup_arg(const Invoke& inv, std::string_view key) {
  if (inv.bytes() && !key.empty())
    throw ArgError(invalid_args_text(key, inv.command,
                                     "command " + inv.command + " expected a value for key " +
                                         std::string(key) +
                                         " but the IPC call used a bytes payload"));
  const Json* body = inv.json();
  // The temporary null value is no object, so the lookup returns nullptr or throws and no pointer
  // into the temporary gets out.
  return body ? lookup_arg(*body, key, inv.command) : lookup_arg(Json(), key, inv.command);
}

void throw_missing(std::string_view command, std::string_view key) {
  throw ArgError(invalid_args_text(
      key, command,
      "command " + std::string(command) + " missing required key " + std::string(key)));
}

}  // namespace detail
std::optional<std::uint32_t> parse_channel_value(const Json& value, std::string* error) {
  // The replace handler makes dump() substitute invalid UTF-8 in the bad value; the default
  // handler would throw while the message is being built.
  auto fail = [&]() -> std::optional<std::uint32_t> {
    if (error)
      *error = "invalid channel value `" +
               value.dump(-1, ' ', false, Json::error_handler_t::replace) +
               "`, expected a string in the `" + protocol::kChannelPrefix + "ID` format";
    return std::nullopt;
  };
  if (!value.is_string()) return fail();
  const std::string& text = value.get_ref<const std::string&>();
  size_t at = text.find(protocol::kChannelPrefix);
  if (at == std::string::npos) return fail();
  std::string_view rest =
      std::string_view(text).substr(at + std::string_view(protocol::kChannelPrefix).size());
  std::uint32_t id = 0;
  // from_chars takes no sign or leading space for an unsigned type and reports overflow, so
  // 4294967296 fails. Comparing end with the end of the text rejects trailing characters, as in
  // "7x".
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
  if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size()) return fail();
  return id;
}

std::uint32_t channel_id_arg(const Invoke& inv, std::string_view key) {
  // Fetched as plain Json so that a value of the wrong kind, null included, reaches the parser and
  // gets the channel message.
  Json value = arg<Json>(inv, key);
  std::string error;
  auto id = parse_channel_value(value, &error);
  if (!id) throw ArgError(invalid_args_text(key, inv.command, error));
  return *id;
}

}  // namespace tovemark::bridge
