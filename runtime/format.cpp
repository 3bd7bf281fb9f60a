// The printf-style formatter over argument words, shared by sprintf, gtextf and log_out.
// Parsing follows the Windows C runtime's syntax; each conversion's text comes from the host
// snprintf with the same flags, so numbers read as the C library writes them. Width and
// precision are clamped so that no request makes more than the allowed output: a clamped
// conversion still overflows whenever the unclamped one would, and output past max_bytes marks
// the result incomplete.
#include <algorithm>
#include <bit>
#include <cstdio>

#include "platform/platform.h"
#include "runtime/runtime.h"

namespace vorane::runtime {
namespace {

// A conversion's double text is exact (every digit of the binary value) from this precision on.
constexpr int kExactPrecision = 1100;

enum class Size { normal, byte, half, wide64 };

struct Spec {
  std::string flags;        // of "-+ #0"
  int width = 0;
  int precision = -1;       // -1: not given
  Size size = Size::normal;
  bool wide = false;        // l or w before c/s, or C/S
  char conversion = 0;
};

class Output {
 public:
  explicit Output(std::size_t max_bytes) : max_(max_bytes) {}
  void append(std::string_view bytes) {
    const std::size_t room = max_ - text_.size();
    if (bytes.size() > room) {
      complete_ = false;
      bytes = bytes.substr(0, room);
    }
    text_.append(bytes);
  }
  std::size_t room() const { return max_ - text_.size(); }
  Formatted finish() { return {std::move(text_), complete_}; }
  bool full() const { return !complete_; }

 private:
  std::string text_;
  std::size_t max_;
  bool complete_ = true;
};

template <class... T>
std::string host_format(const std::string& spec, T... values) {
  char small[256];
  const int n = std::snprintf(small, sizeof small, spec.c_str(), values...);
  if (n < 0) return {};
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), spec.c_str(), values...);
  text.pop_back();
  return text;
}

int clamp_to(std::int64_t value, std::size_t limit) {
  return static_cast<int>(std::min<std::int64_t>(value, static_cast<std::int64_t>(std::min<std::size_t>(limit, 0x7FFFFFFF))));
}

// Digits of a width or precision, saturating.
int read_number(std::string_view format, std::size_t& i) {
  std::int64_t n = 0;
  while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
    n = std::min<std::int64_t>(n * 10 + (format[i] - '0'), 0x7FFFFFFF);
    ++i;
  }
  return static_cast<int>(n);
}

std::uint64_t read_wide64(WordReader& words) {
  const std::uint64_t low = words.next();
  return low | std::uint64_t{words.next()} << 32;
}

// The wide string at a script address: 16-bit units up to a zero unit or unreadable memory.
std::u16string script_wide_string(std::uint32_t address) {
  std::u16string units;
  while (vm::accessible(address, 2) && units.size() < kMaxFormatBytes) {
    const std::uint16_t unit = vm::load_half(address);
    if (unit == 0) break;
    units += static_cast<char16_t>(unit);
    address += 2;
  }
  return units;
}

// Cuts s to at most n bytes without splitting a double-byte character.
std::string cut_characters(std::string s, std::size_t n) {
  if (s.size() <= n) return s;
  std::size_t end = 0;
  while (end < n && end + platform::char_length(s, end) <= n) end += platform::char_length(s, end);
  s.resize(end);
  return s;
}

// Text conversions are padded with blanks to the width, on the left unless the flags hold '-'.
std::string pad(std::string text, const std::string& flags, int width) {
  if (text.size() >= static_cast<std::size_t>(width)) return text;
  const std::string blanks(static_cast<std::size_t>(width) - text.size(), ' ');
  return flags.find('-') != std::string::npos ? text + blanks : blanks + text;
}

void convert(const Spec& spec, WordReader& words, Output& out) {
  const std::string flags = spec.flags;
  const std::size_t room = out.room();
  // A padded conversion is at least `width` bytes: clamping to room + 1 keeps it overflowing.
  const int width = clamp_to(spec.width, room + 1);
  const std::string prefix = "%" + flags + "*.*";
  switch (spec.conversion) {
    case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': {
      const bool is_signed = spec.conversion == 'd' || spec.conversion == 'i';
      std::uint64_t bits = spec.size == Size::wide64 ? read_wide64(words) : words.next();
      std::int64_t value;
      if (spec.size == Size::wide64) {
        value = static_cast<std::int64_t>(bits);
      } else if (spec.size == Size::half) {
        value = is_signed ? std::int64_t{static_cast<std::int16_t>(bits)} : std::int64_t{static_cast<std::uint16_t>(bits)};
      } else if (spec.size == Size::byte) {
        value = is_signed ? std::int64_t{static_cast<std::int8_t>(bits)} : std::int64_t{static_cast<std::uint8_t>(bits)};
      } else {
        value = is_signed ? std::int64_t{static_cast<std::int32_t>(bits)} : std::int64_t{static_cast<std::uint32_t>(bits)};
      }
      const int precision = spec.precision < 0 ? -1 : clamp_to(spec.precision, room + 1);
      const std::string conversion = std::string("ll") + spec.conversion;
      if (is_signed)
        out.append(host_format(prefix + conversion, width, precision, static_cast<long long>(value)));
      else
        out.append(host_format(prefix + conversion, width, precision, static_cast<unsigned long long>(value)));
      return;
    }
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A': {
      const double value = std::bit_cast<double>(read_wide64(words));
      // %g without '#' drops trailing zeros, so from kExactPrecision on its text no longer
      // changes; every other form is at least `precision` bytes long.
      const bool trims = (spec.conversion == 'g' || spec.conversion == 'G') && flags.find('#') == std::string::npos;
      const int precision = spec.precision < 0 ? -1
                            : trims            ? std::min(spec.precision, kExactPrecision)
                                               : clamp_to(spec.precision, room + 1);
      out.append(host_format(prefix + spec.conversion, width, precision, value));
      return;
    }
    case 'c': case 'C': {
      const std::uint32_t word = words.next();
      out.append(pad(spec.wide ? platform::utf16_to_cp932_lossy(std::u16string(1, static_cast<char16_t>(word)))
                               : std::string(1, static_cast<char>(word)),
                     flags, width));
      return;
    }
    case 's': case 'S': {
      const std::uint32_t address = words.next();
      std::string text;
      if (address == 0) {
        text = "(null)";
      } else if (spec.wide) {
        text = platform::utf16_to_cp932_lossy(script_wide_string(address));
      } else {
        text = script_string(address).value_or(std::string());
      }
      if (spec.precision >= 0) text = cut_characters(std::move(text), static_cast<std::size_t>(spec.precision));
      out.append(pad(std::move(text), flags, width));
      return;
    }
    case 'p': {
      char text[16];
      std::snprintf(text, sizeof text, "%08X", words.next());
      out.append(pad(text, flags, width));
      return;
    }
    case 'n':  // would write the count through a script pointer: consumed, nothing written
      words.next();
      return;
    default:  // an unknown conversion character is written as it stands
      out.append(std::string_view(&spec.conversion, 1));
      return;
  }
}

}  // namespace

std::uint32_t WordReader::next() {
  if (!vm::accessible(address_, 4)) return 0;
  const std::uint32_t word = vm::load_word(address_);
  address_ += 4;
  return word;
}

Formatted format_words(std::string_view format, WordReader& words, std::size_t max_bytes) {
  Output out(max_bytes);
  std::size_t i = 0;
  while (i < format.size() && !out.full()) {
    const std::size_t literal_end = format.find('%', i);
    if (literal_end != i) {
      out.append(format.substr(i, literal_end == std::string_view::npos ? std::string_view::npos : literal_end - i));
      if (literal_end == std::string_view::npos) break;
      i = literal_end;
    }
    ++i;  // past '%'
    if (i >= format.size()) break;
    if (format[i] == '%') {
      out.append("%");
      ++i;
      continue;
    }
    Spec spec;
    while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos) {
      if (spec.flags.find(format[i]) == std::string::npos) spec.flags += format[i];
      ++i;
    }
    if (i < format.size() && format[i] == '*') {
      const std::int32_t w = static_cast<std::int32_t>(words.next());
      ++i;
      if (w < 0) {
        if (spec.flags.find('-') == std::string::npos) spec.flags += '-';
        spec.width = w == INT32_MIN ? 0x7FFFFFFF : -w;
      } else {
        spec.width = w;
      }
    } else {
      spec.width = read_number(format, i);
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      if (i < format.size() && format[i] == '*') {
        const std::int32_t p = static_cast<std::int32_t>(words.next());
        spec.precision = p < 0 ? -1 : p;
        ++i;
      } else {
        spec.precision = read_number(format, i);
      }
    }
    // Length modifiers.
    if (format.substr(i, 3) == "I64") {
      spec.size = Size::wide64, i += 3;
    } else if (format.substr(i, 3) == "I32") {
      i += 3;
    } else if (format.substr(i, 2) == "hh") {
      spec.size = Size::byte, i += 2;
    } else if (format.substr(i, 2) == "ll") {
      spec.size = Size::wide64, i += 2;
    } else if (i < format.size()) {
      switch (format[i]) {
        case 'h': spec.size = Size::half, ++i; break;
        case 'l': case 'w': spec.wide = true, ++i; break;
        case 'j': spec.size = Size::wide64, ++i; break;
        case 'L': case 'I': case 'z': case 't': ++i; break;
        default: break;
      }
    }
    if (i >= format.size()) break;
    spec.conversion = format[i++];
    if (spec.conversion == 'C' || spec.conversion == 'S') spec.wide = true;
    if (spec.size == Size::half && (spec.conversion == 'c' || spec.conversion == 's')) spec.wide = false;
    convert(spec, words, out);
  }
  return out.finish();
}

std::uint32_t bi_sprintf(vm::Args args) {
  const std::uint32_t destination = args.u(0);
  const std::optional<std::string> format = script_string(args.u(1));
  if (!format || !vm::accessible(destination, 1)) return static_cast<std::uint32_t>(-1);
  const std::uint64_t top = vm::g_accessible_top.load(std::memory_order_acquire);
  const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(top - destination - 1, kMaxFormatBytes));
  WordReader words(args.address() + 8);
  const Formatted result = format_words(*format, words, room);
  if (!result.complete || !vm::write_string(destination, result.text)) return static_cast<std::uint32_t>(-1);
  return static_cast<std::uint32_t>(result.text.size());
}

}  // namespace vorane::runtime
