// Path globs of the file-system scope: "/" and "\" both separate components; "*" and "?"
// stay inside a component; "[...]" is a set or range ("[!...]" negates); "**" as a whole
// component is any run of whole components (at the end, at least one). Names beginning
// with "." are matched like any other.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tovemark::services::fs {

class Glob {
 public:
  // A pattern error reads "Pattern syntax error near position N: <reason>".
  static Result<Glob> compile(std::string_view pattern);
  bool matches(std::string_view path) const;
  const std::string& text() const { return text_; }

  // Letters compare exactly unless this is false (ASCII only).
  bool case_sensitive = true;

 private:
  struct Token {
    enum Kind { Char, Any, AnyRun, Set } kind;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;  // Char: one range of one
  };
  struct Component {
    bool recursive = false;  // "**"
    std::vector<Token> tokens;
  };
  bool match_component(const Component& c, std::string_view name) const;

  std::string text_;
  bool absolute_ = false;
  std::vector<Component> components_;
};

// `text` with every glob character made literal.
std::string glob_escape(std::string_view text);

}  // namespace tovemark::services::fs
