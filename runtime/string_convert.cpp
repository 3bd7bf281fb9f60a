// Number conversions: strtol and strtoul with the overflow results of a 32-bit long, strtof
// as the C strtod rounded to single, ftoa as "%f". The end address goes to the script's end
// argument as a script address.
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "runtime/runtime.h"

namespace vorane::runtime {
namespace {

// Accepts a space and every byte from '\t' to '\r', which is the C-locale set of white space.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // 99 is above any base up to 36, so a non-digit fails every `digit_value(c) < base` test.
  return 99;
}

void store_end(std::uint32_t end_argument, std::uint32_t end) {
  // A zero end argument means the script asked for no end address; an address that cannot take
  // four bytes is skipped too.
  if (end_argument != 0 && vm::accessible(end_argument, 4)) vm::store_word(end_argument, end);
}

std::uint32_t convert_integer(vm::Args args, bool is_unsigned) {
  const std::uint32_t address = args.u(0);
  const std::optional<std::string> s = script_string(address);
  // A string that cannot be read gets the same empty result that a failed parse returns.
  const ParsedInteger parsed = s ? parse_long(*s, args.i(2), is_unsigned) : ParsedInteger{};
  store_end(args.u(1), address + static_cast<std::uint32_t>(parsed.end));
  return parsed.value;
}

}  // namespace

ParsedInteger parse_long(std::string_view text, int base, bool is_unsigned) {
  // Base 0 picks the base from the prefix; base 1 and bases outside 0..36 give the empty result.
  if (base < 0 || base == 1 || base > 36) return {};
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const bool hex_prefix = i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X');
  // The 0x prefix counts only when a hex digit follows it: for "0xg" in base 0, the base becomes
  // 8, only the "0" is parsed, and the end is 1.
  if ((base == 0 || base == 16) && hex_prefix && i + 2 < text.size() && digit_value(text[i + 2]) < 16) {
    base = 16;
    i += 2;
  } else if (base == 0) {
    base = i < text.size() && text[i] == '0' ? 8 : 10;
  }
  const std::size_t first_digit = i;
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (; i < text.size() && digit_value(text[i]) < base; ++i) {
    magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit_value(text[i]));
    // Clamping after each digit keeps the 64-bit sum small, at most 0xFFFFFFFF * 36 + 35.
    if (magnitude > 0xFFFFFFFFu) {
      overflow = true;
      magnitude = 0xFFFFFFFFu;
    }
  }
  // With no digits the result is empty, even when white space or a sign was skipped.
  if (i == first_digit) return {};
  ParsedInteger result;
  result.end = i;
  if (is_unsigned) {
    // A minus sign negates the value as an unsigned long.
    result.value = overflow ? 0xFFFFFFFFu : negative ? 0u - static_cast<std::uint32_t>(magnitude)
                                                     : static_cast<std::uint32_t>(magnitude);
  } else if (negative) {
    // "-2147483648" gives magnitude 0x80000000 and value 0 - 0x80000000 = 0x80000000; any larger
    // magnitude saturates at that value too.
    result.value = overflow || magnitude > 0x80000000u ? 0x80000000u : 0u - static_cast<std::uint32_t>(magnitude);
  } else {
    result.value = overflow || magnitude > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<std::uint32_t>(magnitude);
  }
  return result;
}

std::uint32_t bi_strtol(vm::Args args) { return convert_integer(args, false); }
std::uint32_t bi_strtoul(vm::Args args) { return convert_integer(args, true); }

std::uint32_t bi_strtof(vm::Args args) {
  const std::uint32_t address = args.u(0);
  const std::optional<std::string> s = script_string(address);
  double value = 0;
  std::size_t end = 0;
  if (s) {
    char* stop = nullptr;
    value = std::strtod(s->c_str(), &stop);
    end = static_cast<std::size_t>(stop - s->c_str());
  }
  store_end(args.u(1), address + static_cast<std::uint32_t>(end));
  // strtod parses in double precision, and the cast rounds the value to single precision.
  return vm::float_result(static_cast<float>(value));
}

std::uint32_t bi_ftoa(vm::Args args) {
  char text[64];  // the largest float is 39 digits before the point
  const int n = std::snprintf(text, sizeof text, "%f", static_cast<double>(args.f(1)));
  // When the output is empty or would not fit, nothing is written to the buffer, but the call
  // still returns 1.
  if (n > 0 && static_cast<std::size_t>(n) < sizeof text) vm::write_string(args.u(0), std::string_view(text, static_cast<std::size_t>(n)));
  return 1;
}

}  // namespace vorane::runtime
