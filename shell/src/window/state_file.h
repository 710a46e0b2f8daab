// The ".window-state.json" file: the saved record per window label.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/result.h"

namespace tovemark::window {

struct WindowState {
  double width = 0;
  double height = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t prev_x = 0;
  int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  // The default record counts as no saved state.
  bool is_default() const;
  bool operator==(const WindowState&) const = default;
};

using StateMap = std::map<std::string, WindowState>;

inline constexpr const char* kStateFileName = ".window-state.json";

// The file text: pretty-printed, two blanks per level, floats in their shortest
// round-trip form with ".0" on whole numbers, no line break at the end.
std::string encode_state_file(const StateMap& map);
// A record may be an object of the ten members or an array of the ten values in
// field order. Anything damaged yields nothing, a size that is not a finite number too.
std::optional<StateMap> parse_state_file(const std::string& text);

// Reads the file; a missing, unreadable or damaged file reads as an empty map.
StateMap read_state_file(const std::filesystem::path& file);
// Writes through a temporary file renamed over the old one, so a failed write keeps
// the previous file. Creates the folder and its parents.
Status write_state_file(const std::filesystem::path& file, const StateMap& map);

}  // namespace tovemark::window
