/*
 * Works byte by byte, so the bytes of non-ASCII UTF-8 are neither folded nor rejected as header
 * values. The case-blind functions build on each other: istarts_with and find_header call iequals,
 * which folds both sides with ascii_lower. The results of trim and find_header point into the
 * caller's data and must not outlive it.
 */
#include "platform/text.h"

namespace tovemark::platform {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

std::string_view trim(std::string_view s, std::string_view blanks) {
  size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool wildcard_match(std::string_view pattern, std::string_view text, char any_one) {
  // Greedy with one back-track point: the last "*" seen.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() &&
               (pattern[p] == text[t] || (any_one != 0 && pattern[p] == any_one))) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Let the last "*" swallow one more character and retry from there. For "a*bc" on "abbc",
      // the first "b" matches but "c" fails on the second, so mark moves from 1 to 2 and the rest
      // fits.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos)
      return false;
  }
  return true;
}

bool is_header_value(std::string_view s) {
  for (char ch : s) {
    // Where char is signed, a byte such as 0xc3 is negative and would pass for a control character
    // without this cast.
    auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

const std::string* find_header(const std::vector<std::pair<std::string, std::string>>& headers,
                               std::string_view name) {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return &value;
  return nullptr;
}

}  // namespace tovemark::platform
