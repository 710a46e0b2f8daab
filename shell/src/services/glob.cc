/*
 * Compiles a glob into a list of components and tests paths against it. The pattern is decoded to
 * code points and split at either separator; each component becomes a recursive flag or a token
 * list. A path is split the same way, and the two lists are walked together, one component against
 * one name, with `**` trying several lengths. Empty components drop out on both sides, so the
 * pattern `a//b/` matches the path `a/b`, and a leading separator survives only as a flag that
 * must agree on both sides.
 */
#include "services/glob.h"

#include "platform/utf8.h"

namespace tovemark::services::fs {

namespace {

bool is_sep(char32_t c) { return c == '/' || c == '\\'; }

// UTF-8 to code points; a stray byte b becomes 0xDC00 + b so that distinct bytes stay distinct.
std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (auto cp = platform::utf8_next(s, i)) {
      out.push_back(*cp);
    } else {
      out.push_back(0xDC00 + static_cast<unsigned char>(s[i]));
      ++i;
    }
  }
  return out;
}

char32_t fold(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// `pos` counts code points of the decoded pattern from zero, not bytes.
std::string syntax_error(size_t pos, const char* why) {
  return "Pattern syntax error near position " + std::to_string(pos) + ": " + why;
}

}  // namespace

// Each special character becomes a set of one: `a*]` turns into `a[*][]]`. The last form works
// because compile takes a `]` right after the opening as a member.
std::string glob_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '[' || c == ']' || c == '*' || c == '?') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

Result<Glob> Glob::compile(std::string_view pattern) {
  Glob g;
  g.text_ = std::string(pattern);
  std::u32string p = decode(pattern);
  g.absolute_ = !p.empty() && is_sep(p[0]);
  Component current;
  bool component_started = false;
  // Stores a component only if something was read since the last separator; the fresh Component
  // replaces the moved-from one.
  auto finish = [&] {
    if (component_started) g.components_.push_back(std::move(current));
    current = Component{};
    component_started = false;
  };
  for (size_t i = 0; i < p.size();) {
    char32_t c = p[i];
    if (is_sep(c)) {
      finish();
      ++i;
      continue;
    }
    component_started = true;
    if (c == '*') {
      size_t run = 0;
      while (i + run < p.size() && p[i + run] == '*') ++run;
      if (run > 2)
        return Error{syntax_error(i + 2, "wildcards are either regular `*` or recursive `**`")};
      // `a**` fails on starts and `**a` on ends, so a recursive component has no tokens.
      if (run == 2) {
        bool starts = current.tokens.empty();
        bool ends = i + 2 == p.size() || is_sep(p[i + 2]);
        if (!starts || !ends)
          return Error{syntax_error(i, "recursive wildcards must form a single path component")};
        current.recursive = true;
        i += 2;
        continue;
      }
      current.tokens.push_back({Token::AnyRun, false, {}});
      ++i;
      continue;
    }
    if (c == '?') {
      current.tokens.push_back({Token::Any, false, {}});
      ++i;
      continue;
    }
    if (c == '[') {
      Token t{Token::Set, false, {}};
      size_t j = i + 1;
      if (j < p.size() && p[j] == '!') {
        t.negated = true;
        ++j;
      }
      // A "]" right after the opening is a member.
      size_t first = j;
      bool closed = false;
      while (j < p.size()) {
        if (p[j] == ']' && j > first) {
          closed = true;
          break;
        }
        char32_t lo = p[j];
        // `[a-c]` gives one range, while in `[a-]` the `]` after the dash leaves `a` and `-` as
        // two single members.
        if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
          char32_t hi = p[j + 2];
          if (hi < lo) return Error{syntax_error(i, "invalid range pattern")};
          t.ranges.emplace_back(lo, hi);
          j += 3;
        } else {
          t.ranges.emplace_back(lo, lo);
          ++j;
        }
      }
      if (!closed) return Error{syntax_error(i, "invalid range pattern")};
      current.tokens.push_back(std::move(t));
      i = j + 1;
      continue;
    }
    Token t{Token::Char, false, {}};
    t.ranges.emplace_back(c, c);
    current.tokens.push_back(std::move(t));
    ++i;
  }
  finish();
  return g;
}

// Greedy matching that backs up only to the latest `*`. With `*ab` on `aab`, the `b` fails at the
// second `a`, so the star takes one more character and `ab` is tried again from there.
bool Glob::match_component(const Component& comp, std::string_view name_text) const {
  std::u32string name = decode(name_text);
  auto eq = [&](char32_t a, char32_t b) { return case_sensitive ? a == b : fold(a) == fold(b); };
  auto one = [&](const Token& t, char32_t ch) {
    switch (t.kind) {
      case Token::Char:
        return eq(t.ranges[0].first, ch);
      case Token::Any:
        return !is_sep(ch);
      case Token::Set: {
        bool in = false;
        for (auto [lo, hi] : t.ranges) {
          // The unfolded test is still needed when case is ignored: `[Z-a]` folds to `z` through
          // `a`, which is empty, yet `_` lies between the original ends.
          if ((ch >= lo && ch <= hi) ||
              (!case_sensitive && fold(ch) >= fold(lo) && fold(ch) <= fold(hi)))
            in = true;
        }
        return !is_sep(ch) && in != t.negated;
      }
      case Token::AnyRun:
        return false;
    }
    return false;
  };
  const auto& tokens = comp.tokens;
  size_t t = 0, n = 0, star = std::u32string::npos, mark = 0;
  while (n < name.size()) {
    if (t < tokens.size() && tokens[t].kind == Token::AnyRun) {
      star = t++;
      mark = n;
    } else if (t < tokens.size() && one(tokens[t], name[n])) {
      ++t;
      ++n;
    } else if (star != std::u32string::npos) {
      t = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (t < tokens.size() && tokens[t].kind == Token::AnyRun) ++t;
  return t == tokens.size();
}

bool Glob::matches(std::string_view path) const {
  if (path.empty()) return false;
  bool absolute = path[0] == '/' || path[0] == '\\';
  if (absolute != absolute_) return false;
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Runs one step past the last character so that the final part is stored too.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  // memo[pi * (parts + 1) + si]: 0 unknown, 1 no, 2 yes.
  std::vector<char> memo((components_.size() + 1) * (parts.size() + 1), 0);
  // Whether components from pi on match parts from si on. The memo keeps several `**` from trying
  // the same pair again and again; its extra row and column hold the two end positions.
  std::function<bool(size_t, size_t)> go = [&](size_t pi, size_t si) -> bool {
    char& m = memo[pi * (parts.size() + 1) + si];
    if (m) return m == 2;
    bool r;
    if (pi == components_.size()) {
      r = si == parts.size();
    } else if (components_[pi].recursive) {
      if (pi + 1 == components_.size()) {
        r = si < parts.size();
      } else {
        r = false;
        for (size_t k = si; k <= parts.size() && !r; ++k) r = go(pi + 1, k);
      }
    } else {
      r = si < parts.size() && match_component(components_[pi], parts[si]) && go(pi + 1, si + 1);
    }
    m = r ? 2 : 1;
    return r;
  };
  return go(0, 0);
}

}  // namespace tovemark::services::fs
