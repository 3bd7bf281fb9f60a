// Both key code sets, looked up by USB HID usage id from key_codes.def.
#include <array>

#include "input/input.h"

namespace vorane::input {
namespace {

struct Codes {
  std::uint8_t dik = 0, vk = 0;
};

constexpr std::array<Codes, kKeyUsages> kCodes = [] {
  std::array<Codes, kKeyUsages> codes{};
#define VORANE_KEY(hid, name, dik, vk) codes[hid] = {dik, vk};
#include "input/key_codes.def"
#undef VORANE_KEY
  return codes;
}();

// Keypad keys with Num Lock off: the navigation keys they carry (5 clears), by HID usage.
constexpr std::uint8_t keypad_navigation(int hid) {
  switch (hid) {
    case 89: return 0x23;  // 1: End
    case 90: return 0x28;  // 2: Down
    case 91: return 0x22;  // 3: Page Down
    case 92: return 0x25;  // 4: Left
    case 93: return 0x0C;  // 5: Clear
    case 94: return 0x27;  // 6: Right
    case 95: return 0x24;  // 7: Home
    case 96: return 0x26;  // 8: Up
    case 97: return 0x21;  // 9: Page Up
    case 98: return 0x2D;  // 0: Insert
    case 99: return 0x2E;  // .: Delete
    default: return 0;
  }
}

}  // namespace

std::uint8_t direct_input_code(int hid) { return hid >= 0 && hid < kKeyUsages ? kCodes[static_cast<std::size_t>(hid)].dik : 0; }

std::uint8_t virtual_key_code(int hid, bool num_lock) {
  if (hid < 0 || hid >= kKeyUsages) return 0;
  if (!num_lock)
    if (const std::uint8_t navigation = keypad_navigation(hid)) return navigation;
  return kCodes[static_cast<std::size_t>(hid)].vk;
}

std::uint8_t generic_modifier(int hid) {
  switch (hid) {
    case 224: case 228: return 0x11;  // Ctrl
    case 225: case 229: return 0x10;  // Shift
    case 226: case 230: return 0x12;  // Alt
    default: return 0;
  }
}

}  // namespace vorane::input
