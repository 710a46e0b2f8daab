/*
 * Builds the literal in one pass over the input, appending to the caller's buffer: bytes below
 * 0x80 go through the escape switch, the rest through the UTF-8 decoder one sequence at a time.
 */
#include "core/json.h"

#include "platform/utf8.h"

namespace tovemark {

void append_json_string(std::string& out, std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      auto step = platform::utf8_step(text, i);
      if (step.valid)
        out.append(text.substr(i, step.length));
      else
        out += platform::kReplacementCharacter;
      // Moves on by the reported length whether valid or not, so one replacement character stands
      // for that whole stretch.
      i += step.length;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += char(c);
        }
    }
    ++i;
  }
  out += '"';
}

}  // namespace tovemark
