// The C string functions on code page 932 text. Each works on a bounded copy of its script
// strings, so addresses it returns are the argument plus a byte offset into that copy; a
// search never matches a trail byte or the inside of a double-byte character.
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
  const std::optional<std::string> s = script_string(address);
  if (!s) return 0;
  if (wanted == 0) {  // the terminator itself, when the string has one
    const std::optional<std::uint32_t> length = vm::string_length(address);
    return length ? address + *length : 0;
  }
  for (std::size_t i = 0; i < s->size(); i += platform::char_length(*s, i))
    if (char_unit(*s, i) == wanted) return address + static_cast<std::uint32_t>(i);
  return 0;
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
  const std::optional<std::string> s = script_string(address);
  const std::optional<std::string> pattern = script_string(args.u(1));
  if (!s || !pattern) return 0;
  if (pattern->empty()) return address;
  // Byte matches come from memmem (linear); one walk over the character starts goes forward
  // with them and keeps the first match that starts a character.
  std::size_t from = 0, start = 0;
  while (from + pattern->size() <= s->size()) {
    const void* hit = ::memmem(s->data() + from, s->size() - from, pattern->data(), pattern->size());
    if (!hit) return 0;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - s->data());
    while (start < at) start += platform::char_length(*s, start);
    if (start == at) return address + static_cast<std::uint32_t>(at);
    from = start;  // the match began inside a character: go on from the next one
  }
  return 0;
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
