// The C string functions on code page 932 text. Each works on a bounded copy of its script
// strings (strchr and strstr read theirs in place, only as far as they search), so addresses
// it returns are the argument plus a byte offset; a search never matches a trail byte or the
// inside of a double-byte character.
#include <string.h>

#include <algorithm>

#include "runtime/runtime.h"

namespace vorane::runtime {
namespace {

std::string text_or_empty(std::uint32_t address) { return script_string(address).value_or(std::string()); }

// Bytes of the leading part of s whose characters are (or are not) all in `set`.
std::size_t span(std::string_view s, std::string_view set, bool members) {
  const CharSet units(set);
  std::size_t i = 0;
  while (i < s.size() && units.contains(char_unit(s, i)) == members) i += platform::char_length(s, i);
  return i;
}

// Compares by character units; `fold` compares single-byte letters as lower case.
std::int32_t compare_units(std::string_view a, std::string_view b, bool fold) {
  std::size_t i = 0, j = 0;
  for (;;) {
    std::uint32_t x = i < a.size() ? char_unit(a, i) : 0;
    std::uint32_t y = j < b.size() ? char_unit(b, j) : 0;
    if (fold) {
      if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
      if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    }
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
    i += platform::char_length(a, i);
    j += platform::char_length(b, j);
  }
}

// A script string read in place, only as far as a search needs: the terminator is looked
// for in stretches that double, so a search that stops early reads little past its match and
// a loop of searches along a long text stays linear in it. Characters are taken as in a copy
// of the string: a lead byte right before the end is a character of its own.
class TextInPlace {
 public:
  explicit TextInPlace(std::uint32_t address)
      : bytes_(vm::ptr<const std::byte>(address)), available_(vm::accessible_bytes(address)) {}
  bool exists() const { return available_ != 0; }

  // Offset of the first character whose unit (a double-byte one as lead * 256 + trail) is
  // `wanted` (non-zero).
  VORANE_SCRIPT_ACCESS std::optional<std::size_t> find_unit(std::uint32_t wanted) const {
    for (std::size_t i = 0; i < available_;) {
      const auto lead = static_cast<std::uint8_t>(bytes_[i]);
      if (lead == 0) return std::nullopt;
      const bool pair = platform::is_lead_byte(lead) && i + 1 < available_ && bytes_[i + 1] != std::byte{0};
      const std::uint32_t unit = pair ? lead * 256u + static_cast<std::uint8_t>(bytes_[i + 1]) : lead;
      if (unit == wanted) return i;
      i += pair ? 2 : 1;
    }
    return std::nullopt;
  }

  // Offset of the first match of `pattern` that starts a character. Byte matches come from
  // memmem over the part known to hold no terminator; one walk over the character starts goes
  // forward with them.
  VORANE_SCRIPT_ACCESS std::optional<std::size_t> find(std::string_view pattern) {
    if (pattern.empty()) return 0;
    std::size_t from = 0, start = 0;
    for (;;) {
      while (from + pattern.size() <= known_) {
        const std::byte* hit = vm::find_script_bytes(bytes_ + from, known_ - from, pattern);
        if (!hit) break;
        const auto at = static_cast<std::size_t>(hit - bytes_);
        // start < at <= known_ - 1, so the byte after a lead byte is known and not the terminator.
        while (start < at) start += platform::is_lead_byte(static_cast<std::uint8_t>(bytes_[start])) ? 2 : 1;
        if (start == at) return at;
        from = start;  // the match began inside a character: go on from the next one
      }
      if (ended_) return std::nullopt;
      if (known_ + 1 > pattern.size()) from = std::max(from, known_ + 1 - pattern.size());
      extend();
    }
  }

 private:
  // Looks for the terminator in the next stretch (at least 256 bytes, then doubling).
  void extend() {
    const std::size_t stretch = std::min<std::uint64_t>(std::max<std::size_t>(256, known_), available_ - known_);
    const std::byte* nul = vm::find_script_byte(bytes_ + known_, stretch, std::byte{0});
    if (nul) {
      known_ = static_cast<std::size_t>(nul - bytes_);
      ended_ = true;
    } else {
      known_ += stretch;
      ended_ = known_ == available_;  // unterminated: the string ends with accessible memory
    }
  }

  const std::byte* bytes_;
  std::uint64_t available_;
  std::size_t known_ = 0;  // bytes known to hold no terminator
  bool ended_ = false;
};

std::uint32_t duplicate(std::string_view bytes) {
  if (bytes.size() >= 0xFFFFFFFFu) return 0;
  const std::uint32_t block = vm::alloc_for_script(static_cast<std::uint32_t>(bytes.size() + 1));
  if (block != 0) vm::write_string(block, bytes);
  return block;
}

}  // namespace

std::uint32_t bi_strlen(vm::Args args) { return script_string_length(args.u(0)); }

std::uint32_t bi_strclen(vm::Args args) {
  const std::string s = text_or_empty(args.u(0));
  std::uint32_t characters = 0;
  for (std::size_t i = 0; i < s.size(); i += platform::char_length(s, i)) ++characters;
  return characters;
}

std::uint32_t bi_strcpy(vm::Args args) {
  const std::uint32_t destination = args.u(0);
  if (std::optional<std::string> source = script_string(args.u(1))) vm::write_string(destination, *source);
  return destination;
}

// As C strncpy (zero padding up to n, no terminator once n bytes are copied), except that a
// double-byte character whose trail byte would fall past n becomes a zero byte.
std::uint32_t bi_strncpy(vm::Args args) {
  const std::uint32_t destination = args.u(0), n = args.u(2);
  const std::optional<std::string> source = script_string(args.u(1));
  if (!source || n == 0 || !vm::accessible(destination, n)) return destination;
  std::string out(n, '\0');
  for (std::size_t i = 0; i < source->size() && i < n;) {
    const std::size_t length = platform::char_length(*source, i);
    if (i + length > n) break;  // the zero byte is already there
    std::copy_n(source->begin() + static_cast<std::ptrdiff_t>(i), length, out.begin() + static_cast<std::ptrdiff_t>(i));
    i += length;
  }
  vm::write_bytes(destination, out.data(), n);
  return destination;
}

std::uint32_t bi_strcat(vm::Args args) {
  const std::uint32_t destination = args.u(0);
  const std::optional<std::uint32_t> length = vm::string_length(destination);
  const std::optional<std::string> source = script_string(args.u(1));
  if (length && source) vm::write_string(destination + *length, *source);
  return destination;
}

std::uint32_t bi_strcmp(vm::Args args) {
  return static_cast<std::uint32_t>(compare_units(text_or_empty(args.u(0)), text_or_empty(args.u(1)), false));
}

std::uint32_t bi_strcmpi(vm::Args args) {
  return static_cast<std::uint32_t>(compare_units(text_or_empty(args.u(0)), text_or_empty(args.u(1)), true));
}

std::uint32_t bi_strchr(vm::Args args) {
  const std::uint32_t address = args.u(0), wanted = args.u(1);
  if (wanted == 0) {  // the terminator itself, when the string has one
    const std::optional<std::uint32_t> length = vm::string_length(address);
    return length ? address + *length : 0;
  }
  // Walks the characters in place up to the match, so that a loop of searches along a long
  // text reads it once.
  const std::optional<std::size_t> at = TextInPlace(address).find_unit(wanted);
  return at ? address + static_cast<std::uint32_t>(*at) : 0;
}

std::uint32_t bi_strcspn(vm::Args args) {
  return static_cast<std::uint32_t>(span(text_or_empty(args.u(0)), text_or_empty(args.u(1)), false));
}

std::uint32_t bi_strspn(vm::Args args) {
  return static_cast<std::uint32_t>(span(text_or_empty(args.u(0)), text_or_empty(args.u(1)), true));
}

std::uint32_t bi_strpbrk(vm::Args args) {
  const std::uint32_t address = args.u(0);
  const std::optional<std::string> s = script_string(address);
  if (!s) return 0;
  const std::size_t at = span(*s, text_or_empty(args.u(1)), false);
  return at < s->size() ? address + static_cast<std::uint32_t>(at) : 0;
}

std::uint32_t bi_strstr(vm::Args args) {
  const std::uint32_t address = args.u(0);
  const std::optional<std::string> pattern = script_string(args.u(1));
  TextInPlace text(address);
  if (!text.exists() || !pattern) return 0;
  const std::optional<std::size_t> at = text.find(*pattern);
  return at ? address + static_cast<std::uint32_t>(*at) : 0;
}

std::uint32_t bi_strdup(vm::Args args) {
  const std::optional<std::string> s = script_string(args.u(0));
  return s ? duplicate(*s) : 0;
}

std::uint32_t bi_strndup(vm::Args args) {
  const std::optional<std::string> s = script_string(args.u(0));
  if (!s) return 0;
  return duplicate(std::string_view(*s).substr(0, std::min<std::size_t>(s->size(), args.u(1))));
}

}  // namespace vorane::runtime
