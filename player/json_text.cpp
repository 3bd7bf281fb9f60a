// Text into JSON strings: code page 932 (what scripts draw) or UTF-8 (host names), with
// U+FFFD for every byte sequence that is no character, so that a reader always gets valid UTF-8.
#include <cstdio>

#include "platform/platform.h"
#include "player/player.h"

namespace vorane::player {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// One character as JSON wants it: quote, backslash and control characters escaped.
void append_json_char(std::string& out, char32_t c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (c < 0x20 || c == 0x7F) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
    out += escape;
    return;
  }
  append_utf8(out, c);
}

// The code point of the UTF-8 sequence at s[i] and its length; U+FFFD over one byte when the
// sequence is malformed, overlong, a surrogate or beyond U+10FFFF.
char32_t utf8_code_point(std::string_view s, std::size_t i, std::size_t& length) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b = byte(i);
  length = 1;
  if (b < 0x80) return b;
  int n;
  char32_t c;
  if ((b & 0xE0) == 0xC0) n = 2, c = b & 0x1F;
  else if ((b & 0xF0) == 0xE0) n = 3, c = b & 0x0F;
  else if ((b & 0xF8) == 0xF0) n = 4, c = b & 0x07;
  else return kReplacement;
  if (i + static_cast<std::size_t>(n) > s.size()) return kReplacement;
  for (int k = 1; k < n; ++k) {
    if ((byte(i + static_cast<std::size_t>(k)) & 0xC0) != 0x80) return kReplacement;
    c = (c << 6) | (byte(i + static_cast<std::size_t>(k)) & 0x3F);
  }
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[n] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return kReplacement;
  length = static_cast<std::size_t>(n);
  return c;
}

// Walks code page 932 text character by character; a byte that starts no character is one
// U+FFFD (a lead byte without a fitting trail byte does not swallow the next byte).
template <typename Sink>
void each_cp932_char(std::string_view cp932, Sink sink) {
  for (std::size_t i = 0; i < cp932.size();) {
    std::size_t length = 0;
    const char32_t c = platform::cp932_code_point(cp932, i, length);
    if (c == 0 || length == 0) {
      sink(kReplacement);
      // An unassigned pair is one character; a lead byte before a byte that cannot trail is one.
      const std::uint8_t next = length == 2 ? static_cast<std::uint8_t>(cp932[i + 1]) : 0;
      const bool trail = (next >= 0x40 && next <= 0x7E) || (next >= 0x80 && next <= 0xFC);
      i += (length == 2 && trail) ? 2 : 1;
      continue;
    }
    sink(c);
    i += length;
  }
}

}  // namespace

void append_json_string(std::string& out, std::string_view cp932) {
  out += '"';
  each_cp932_char(cp932, [&](char32_t c) { append_json_char(out, c); });
  out += '"';
}

void append_json_utf8(std::string& out, std::string_view utf8) {
  out += '"';
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t length = 1;
    append_json_char(out, utf8_code_point(utf8, i, length));
    i += length;
  }
  out += '"';
}

std::string cp932_to_utf8_replacing(std::string_view cp932) {
  std::string out;
  out.reserve(cp932.size() * 3 / 2);
  each_cp932_char(cp932, [&](char32_t c) { append_utf8(out, c); });
  return out;
}

}  // namespace vorane::player
