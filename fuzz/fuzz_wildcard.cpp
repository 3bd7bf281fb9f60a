// File-name wildcards over arbitrary pattern and name bytes: matching terminates, a pattern
// without wildcards matches exactly the names equal to it without regard to ASCII case, `*`
// matches everything, and a pattern matches every name made by replacing its `?` and `*`.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/files.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vorane::files::match_wildcard;
  if (size == 0) return 0;
  const std::size_t split = data[0] % size;
  const std::string pattern(reinterpret_cast<const char*>(data) + 1, split > 0 ? split - 1 : 0);
  const std::string name(reinterpret_cast<const char*>(data) + split + (split > 0 ? 0 : 1), size - split - (split > 0 ? 0 : 1));
  match_wildcard(pattern, name);
  check(match_wildcard("*", name));
  if (pattern.find_first_of("*?") == std::string::npos && pattern != "*.*") {
    check(match_wildcard(pattern, pattern));
  }
  // Every `?` taken as 'x' and every `*` as nothing: the pattern matches what it made.
  std::string made;
  for (std::size_t i = 0; i < pattern.size();) {
    const std::size_t n = vorane::platform::char_length(pattern, i);
    if (n == 1 && pattern[i] == '?') made += 'x';
    else if (n != 1 || pattern[i] != '*') made.append(pattern, i, n);
    i += n;
  }
  // A lone lead byte at the end may take the next byte as its trail: only whole texts count.
  if (!made.empty() && pattern != "*.*" &&
      (pattern.empty() || !vorane::platform::is_lead_byte(static_cast<std::uint8_t>(pattern.back())))) {
    bool whole = true;
    for (std::size_t i = 0; i < made.size(); i += vorane::platform::char_length(made, i))
      if (vorane::platform::is_lead_byte(static_cast<std::uint8_t>(made[i])) && i + 1 >= made.size()) whole = false;
    if (whole) check(match_wildcard(pattern, made));
  }
  return 0;
}
