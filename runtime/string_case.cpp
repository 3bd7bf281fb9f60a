// Case mapping of code page 932 text: ASCII letters, and the double-byte letters that have
// two cases — full-width Latin (Ａ 0x8260–0x8279, ａ 0x8281–0x829A), Greek (Α 0x839F–0x83B6,
// α 0x83BF–0x83D6) and Cyrillic (А 0x8440–0x8460, а 0x8470–0x8491 with 0x847F unused, as
// 0x7F is never a trail byte).
#include "runtime/runtime.h"

namespace vorane::runtime {
namespace {

constexpr std::uint32_t kCyrillicUpper = 0x8440, kCyrillicLower = 0x8470, kCyrillicCount = 33;
constexpr std::uint32_t kCyrillicGap = 0x847F;

std::uint32_t cyrillic_lower(std::uint32_t k) {  // k-th lower-case letter, skipping the gap
  const std::uint32_t unit = kCyrillicLower + k;
  return unit >= kCyrillicGap ? unit + 1 : unit;
}

std::uint32_t convert_string(std::uint32_t address, std::uint32_t (*map)(std::uint32_t)) {
  std::optional<std::string> s = script_string(address);
  if (!s) return 0;
  for (std::size_t i = 0; i < s->size();) {
    const std::size_t length = platform::char_length(*s, i);
    const std::uint32_t unit = char_unit(*s, i);
    const std::uint32_t mapped = map(unit);
    if (mapped != unit) {
      if (length == 2) {
        (*s)[i] = static_cast<char>(mapped >> 8);
        (*s)[i + 1] = static_cast<char>(mapped & 0xFF);
      } else {
        (*s)[i] = static_cast<char>(mapped);
      }
    }
    i += length;
  }
  return vm::write_bytes(address, s->data(), static_cast<std::uint32_t>(s->size())) ? address : 0;
}

}  // namespace

std::uint32_t to_lower_unit(std::uint32_t unit) {
  if (unit >= 'A' && unit <= 'Z') return unit + ('a' - 'A');
  if (unit >= 0x8260 && unit <= 0x8279) return unit + 0x21;
  if (unit >= 0x839F && unit <= 0x83B6) return unit + 0x20;
  if (unit >= kCyrillicUpper && unit < kCyrillicUpper + kCyrillicCount) return cyrillic_lower(unit - kCyrillicUpper);
  return unit;
}

std::uint32_t to_upper_unit(std::uint32_t unit) {
  if (unit >= 'a' && unit <= 'z') return unit - ('a' - 'A');
  if (unit >= 0x8281 && unit <= 0x829A) return unit - 0x21;
  if (unit >= 0x83BF && unit <= 0x83D6) return unit - 0x20;
  if (unit >= kCyrillicLower && unit <= cyrillic_lower(kCyrillicCount - 1) && unit != kCyrillicGap)
    return kCyrillicUpper + (unit - kCyrillicLower) - (unit > kCyrillicGap ? 1 : 0);
  return unit;
}

std::uint32_t bi_strlwr(vm::Args args) { return convert_string(args.u(0), to_lower_unit); }
std::uint32_t bi_strupr(vm::Args args) { return convert_string(args.u(0), to_upper_unit); }

}  // namespace vorane::runtime
