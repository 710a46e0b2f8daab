/*
 * Reads typed values out of a command's JSON arguments and words the refusals. Each reader looks
 * its key up through find, then either converts the value or returns a Failure built by
 * invalid_args, so every refusal names the key and the command. A missing key, a value of the
 * wrong JSON type and an integer out of range each get their own reason text.
 */
#include "window/command_args.h"

#include "bridge/args.h"

namespace tovemark::window {

using nlohmann::json;

Failure invalid_args(const std::string& key, const std::string& command,
                     const std::string& reason) {
  return Failure{"invalid args `" + key + "` for command `" + command + "`: " + reason};
}

namespace {

// Arguments that are not an object, JSON null included, count as having no keys. The pointer
// points into args and lasts only as long as it does.
const json* find(const json& args, const std::string& key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

Failure missing(const std::string& key, const std::string& command) {
  return invalid_args(key, command, "command " + command + " missing required key " + key);
}

Failure wrong(const json& v, const char* expected, const std::string& key,
              const std::string& command) {
  return invalid_args(key, command,
                      "invalid type: " + bridge::describe_json(v) + ", expected " + expected);
}

}  // namespace

Outcome<std::string> string_arg(const json& args, const std::string& key,
                                const std::string& command) {
  const json* v = find(args, key);
  if (!v) return missing(key, command);
  if (!v->is_string()) return wrong(*v, "a string", key, command);
  return v->get<std::string>();
}

Outcome<std::optional<std::string>> optional_string_arg(const json& args, const std::string& key,
                                                        const std::string& command) {
  const json* v = find(args, key);
  // Absent and null are both a success holding an empty optional, not a Failure.
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return wrong(*v, "a string", key, command);
  return std::optional<std::string>{v->get<std::string>()};
}

Outcome<uint32_t> u32_arg(const json& args, const std::string& key, const std::string& command) {
  const json* v = find(args, key);
  if (!v) return missing(key, command);
  if (v->is_number_integer()) {  // signed or unsigned
    const bool negative = !v->is_number_unsigned() && v->get<int64_t>() < 0;
    // 4294967295 passes; 4294967296 and -1 are integers too, so they get the range text and not
    // the type text.
    if (negative || v->get<uint64_t>() > UINT32_MAX)
      return invalid_args(key, command, "invalid value: integer `" + v->dump() + "`, expected u32");
    return static_cast<uint32_t>(v->get<uint64_t>());
  }
  // Numbers stored as floating point end here as well: 7.0 is refused although it has no fraction.
  return wrong(*v, "u32", key, command);
}

Outcome<double> f64_arg(const json& args, const std::string& key, const std::string& command) {
  const json* v = find(args, key);
  if (!v) return missing(key, command);
  // Integers are accepted and widened, so 3 reads as 3.0.
  if (!v->is_number()) return wrong(*v, "f64", key, command);
  return v->get<double>();
}

}  // namespace tovemark::window
