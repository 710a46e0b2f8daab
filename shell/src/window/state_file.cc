/*
 * Turns the map of window records into JSON text and back, and moves that text to and from disk.
 * The encoder writes by hand to fix member order, indentation and number form, while the parser
 * accepts any JSON layout of the records. Parsing is all or nothing: one bad record rejects the
 * whole text, and read_state_file turns that into an empty map.
 */
#include "window/state_file.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/json.h"
#include "platform/files.h"

namespace tovemark::window {

namespace {

using nlohmann::json;

// JSON has no infinity or NaN, so those become null. Whole numbers gain ".0": 1200 comes out of
// to_chars as "1200" and is written as "1200.0".
void append_float(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // Enough for every finite double in fixed notation: the largest takes 309 digits and the
  // smallest, 5e-324, takes 326 characters.
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string text(buf, r.ptr);
  if (text.find('.') == std::string::npos) text += ".0";
  out += text;
}

// Unsigned values are tested first, because one above the int64 range would turn negative in the
// signed branch. 2147483648 is refused, and so is 3.0, which the parser stores as a float.
bool read_i32(const json& v, int32_t& out) {
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
    out = static_cast<int32_t>(u);
    return true;
  }
  if (v.is_number_integer()) {
    auto i = v.get<int64_t>();
    if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max())
      return false;
    out = static_cast<int32_t>(i);
    return true;
  }
  return false;
}

// A size: a finite number (a literal too large for a double reads as infinity).
bool read_f64(const json& v, double& out) {
  if (!v.is_number()) return false;
  out = v.get<double>();
  return std::isfinite(out);
}

bool read_bool(const json& v, bool& out) {
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

// The ten values in field order, from either record form.
bool read_record(const json& v, WindowState& s) {
  // The order must match the reads at the end, which go by index, and is also the order of the
  // array form.
  static const char* names[] = {"width",  "height",    "x",       "y",         "prev_x",
                                "prev_y", "maximized", "visible", "decorated", "fullscreen"};
  const json* values[10];
  if (v.is_array()) {
    if (v.size() != 10) return false;
    for (size_t i = 0; i < 10; ++i) values[i] = &v[i];
  } else if (v.is_object()) {
    for (size_t i = 0; i < 10; ++i) {
      auto it = v.find(names[i]);
      // A missing member rejects the record; extra members are never looked at.
      if (it == v.end()) return false;
      values[i] = &*it;
    }
  } else {
    return false;
  }
  // Stops at the first bad value and may leave s partly filled, so the caller must drop it on
  // false.
  return read_f64(*values[0], s.width) && read_f64(*values[1], s.height) &&
         read_i32(*values[2], s.x) && read_i32(*values[3], s.y) && read_i32(*values[4], s.prev_x) &&
         read_i32(*values[5], s.prev_y) && read_bool(*values[6], s.maximized) &&
         read_bool(*values[7], s.visible) && read_bool(*values[8], s.decorated) &&
         read_bool(*values[9], s.fullscreen);
}

}  // namespace

bool WindowState::is_default() const { return *this == WindowState{}; }

std::string encode_state_file(const StateMap& map) {
  if (map.empty()) return "{}";
  std::string out = "{\n";
  bool first = true;
  // The map is sorted by label, so equal maps give identical text.
  for (const auto& [label, s] : map) {
    if (!first) out += ",\n";
    first = false;
    out += "  ";
    tovemark::append_json_string(out, label);
    out += ": {\n";
    out += "    \"width\": ";
    append_float(out, s.width);
    out += ",\n    \"height\": ";
    append_float(out, s.height);
    out += ",\n    \"x\": " + std::to_string(s.x);
    out += ",\n    \"y\": " + std::to_string(s.y);
    out += ",\n    \"prev_x\": " + std::to_string(s.prev_x);
    out += ",\n    \"prev_y\": " + std::to_string(s.prev_y);
    out += std::string(",\n    \"maximized\": ") + (s.maximized ? "true" : "false");
    out += std::string(",\n    \"visible\": ") + (s.visible ? "true" : "false");
    out += std::string(",\n    \"decorated\": ") + (s.decorated ? "true" : "false");
    out += std::string(",\n    \"fullscreen\": ") + (s.fullscreen ? "true" : "false");
    out += "\n  }";
  }
  out += "\n}";
  return out;
}

std::optional<StateMap> parse_state_file(const std::string& text) {
  // With exceptions off, bad or trailing text gives a discarded value instead of a throw.
  json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  StateMap map;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    WindowState s;
    if (!read_record(it.value(), s)) return std::nullopt;
    map[it.key()] = s;
  }
  return map;
}

StateMap read_state_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::stringstream buf;
  // An empty file gives an empty string, which fails to parse and so also reads as no state.
  buf << in.rdbuf();
  if (in.bad()) return {};
  return parse_state_file(buf.str()).value_or(StateMap{});
}

Status write_state_file(const std::filesystem::path& file, const StateMap& map) {
  std::error_code ec;
  // Folders that already exist are no error here.
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return Status::fail(platform::os_error_text(ec.value()));
  return platform::write_file_atomically(file.string(), encode_state_file(map));
}

}  // namespace tovemark::window
