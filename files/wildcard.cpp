// File-name wildcards as the system's file search has them: `*` matches any run of characters
// (none included), `?` exactly one; a double-byte character is one character; single-byte
// letters match without regard to case. The greedy walk with one remembered star is linear in
// practice and never recurses, so a pattern of many stars cannot blow the stack.
#include "files/files.h"
#include "platform/platform.h"

namespace vorane::files {
namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_character(std::string_view a, std::size_t i, std::size_t a_len, std::string_view b, std::size_t j,
                    std::size_t b_len) {
  if (a_len != b_len) return false;
  if (a_len == 1) return fold(a[i]) == fold(b[j]);
  return a.compare(i, a_len, b, j, b_len) == 0;
}

}  // namespace

bool match_wildcard(std::string_view pattern, std::string_view name) {
  // "*.*" is every name, dotted or not, as the system's search has always taken it.
  if (pattern == "*.*") pattern = "*";
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, star_name = 0;
  while (n < name.size()) {
    const std::size_t name_len = platform::char_length(name, n);
    if (p < pattern.size()) {
      const std::size_t pattern_len = platform::char_length(pattern, p);
      if (pattern_len == 1 && pattern[p] == '*') {
        star = ++p;
        star_name = n;
        continue;
      }
      if ((pattern_len == 1 && pattern[p] == '?') || same_character(pattern, p, pattern_len, name, n, name_len)) {
        p += pattern_len;
        n += name_len;
        continue;
      }
    }
    if (star == std::string_view::npos) return false;
    // Let the last star take one more character and try again after it.
    p = star;
    star_name += platform::char_length(name, star_name);
    n = star_name;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace vorane::files
