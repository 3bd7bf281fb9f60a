// Code page 932 <-> UTF-8 through iconv's "CP932" (the Microsoft table: 0x5C is '\', 0x7E is
// '~', NEC and IBM extensions and the user-defined area are kept). Each thread owns one
// descriptor per direction, opened on first use and reset before every conversion, so no
// shift state or half-read sequence leaks from one call into the next. Lengths are explicit
// throughout: NUL bytes are converted like any other character.
#include <iconv.h>

#include <cerrno>
#include <vector>

#include "platform/platform.h"

namespace vorane::platform {
namespace {

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Appends the conversion of `in` to `out` and returns how many input bytes were consumed:
  // all of them, or fewer when a sequence is invalid, incomplete or has no mapping.
  std::size_t convert(std::string_view in, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* in_ptr = const_cast<char*>(in.data());  // iconv's signature is not const-correct
    std::size_t in_left = in.size();
    std::size_t used = out.size();
    // Worst case growth is 3 output bytes per input byte (half-width katakana into UTF-8).
    out.resize(used + in.size() * 3 + 16);
    bool failed = false;
    while (in_left > 0) {
      char* out_ptr = out.data() + used;
      std::size_t out_left = out.size() - used;
      std::size_t r = iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left);
      used = out.size() - out_left;
      if (r != static_cast<std::size_t>(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      failed = true;  // EILSEQ, EINVAL (truncated sequence) or anything unexpected
      break;
    }
    if (!failed) {
      char* out_ptr = out.data() + used;
      std::size_t out_left = out.size() - used;
      iconv(cd_, nullptr, nullptr, &out_ptr, &out_left);  // flush any shift state
      used = out.size() - out_left;
    }
    out.resize(used);
    return in.size() - in_left;
  }

 private:
  iconv_t cd_;
};

Converter& cp932_to_utf8_converter() {
  thread_local Converter converter("UTF-8", "CP932");
  return converter;
}

Converter& utf8_to_cp932_converter() {
  thread_local Converter converter("CP932", "UTF-8");
  return converter;
}

std::optional<std::string> convert_all(Converter& converter, std::string_view in) {
  if (!converter.ok()) return std::nullopt;
  std::string out;
  if (converter.convert(in, out) != in.size()) return std::nullopt;
  return out;
}

// Trail bytes of the code page: 0x40–0x7E and 0x80–0xFC.
bool is_trail_byte(std::uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

}  // namespace

std::optional<std::string> cp932_to_utf8(std::string_view cp932) {
  return convert_all(cp932_to_utf8_converter(), cp932);
}

std::optional<std::string> utf8_to_cp932(std::string_view utf8) {
  return convert_all(utf8_to_cp932_converter(), utf8);
}

std::string utf8_to_cp932_prefix(std::string_view utf8, std::size_t& converted) {
  std::string out;
  Converter& converter = utf8_to_cp932_converter();
  converted = converter.ok() ? converter.convert(utf8, out) : 0;
  return out;
}

std::string cp932_to_utf8_lossy(std::string_view cp932) {
  Converter& converter = cp932_to_utf8_converter();
  std::string out;
  std::size_t pos = 0;
  while (pos < cp932.size()) {
    if (converter.ok()) {
      pos += converter.convert(cp932.substr(pos), out);
      if (pos == cp932.size()) break;
    } else if (static_cast<std::uint8_t>(cp932[pos]) < 0x80) {
      out += cp932[pos++];  // no converter at all: ASCII still reads
      continue;
    }
    // Skip the whole bad character, but never swallow a byte that cannot be a trail byte (a
    // line break after a stray lead byte stays a line break).
    bool pair = is_lead_byte(static_cast<std::uint8_t>(cp932[pos])) && pos + 1 < cp932.size() &&
                is_trail_byte(static_cast<std::uint8_t>(cp932[pos + 1]));
    out += '?';
    pos += pair ? 2 : 1;
  }
  return out;
}

// Each character is converted once, on its own: ASCII is the same in both, anything else goes
// through UTF-8 and becomes '?' when the code page lacks it.
std::string utf16_to_cp932_lossy(std::u16string_view units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    else if (c >= 0xD800 && c < 0xE000)
      c = '?';
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      char bytes[4];
      int n;
      if (c < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | c >> 6), n = 2;
      } else if (c < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | c >> 12), n = 3;
      } else {
        bytes[0] = static_cast<char>(0xF0 | c >> 18), n = 4;
      }
      for (int k = 1; k < n; ++k) bytes[k] = static_cast<char>(0x80 | ((c >> (6 * (n - 1 - k))) & 0x3F));
      out += utf8_to_cp932(std::string_view(bytes, static_cast<std::size_t>(n))).value_or(std::string("?"));
    }
  }
  return out;
}

namespace {

// Code points of every character of the code page, by its bytes: single bytes at 0x00–0xFF,
// pairs at (lead << 8) | trail. 0 where the code page has none.
std::vector<char32_t> make_code_point_table() {
  std::vector<char32_t> table(0x10000, 0);
  Converter converter("UTF-32LE", "CP932");
  if (!converter.ok()) {
    for (char32_t c = 1; c < 0x80; ++c) table[c] = c;
    return table;
  }
  const auto decode = [&](std::string_view bytes) -> char32_t {
    std::string out;
    if (converter.convert(bytes, out) != bytes.size() || out.size() != 4) return 0;
    char32_t c = 0;
    for (int k = 3; k >= 0; --k) c = (c << 8) | static_cast<std::uint8_t>(out[static_cast<std::size_t>(k)]);
    return c;
  };
  for (unsigned b = 1; b < 0x100; ++b) {
    if (is_lead_byte(static_cast<std::uint8_t>(b))) {
      for (unsigned t = 0x40; t <= 0xFC; ++t) {
        if (!is_trail_byte(static_cast<std::uint8_t>(t))) continue;
        const char pair[2] = {static_cast<char>(b), static_cast<char>(t)};
        table[(b << 8) | t] = decode(std::string_view(pair, 2));
      }
    } else {
      const char single = static_cast<char>(b);
      table[b] = decode(std::string_view(&single, 1));
    }
  }
  return table;
}

}  // namespace

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

void cut_to_whole_characters(std::string& text) {
  std::size_t i = 0, last = 0;
  while (i < text.size()) {
    last = i;
    i += is_lead_byte(static_cast<std::uint8_t>(text[i])) ? 2 : 1;
  }
  if (i > text.size()) text.resize(last);
}

char32_t cp932_code_point(std::string_view s, std::size_t i, std::size_t& length) {
  static const std::vector<char32_t> table = make_code_point_table();
  length = char_length(s, i);
  if (length == 0) return 0;
  const unsigned first = static_cast<std::uint8_t>(s[i]);
  if (length == 1) return is_lead_byte(static_cast<std::uint8_t>(first)) ? 0 : table[first];
  return table[(first << 8) | static_cast<std::uint8_t>(s[i + 1])];
}

}  // namespace vorane::platform
