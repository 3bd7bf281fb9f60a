// The keyboard record: which keys and buttons are down, and the virtual keys' toggles.
#include <algorithm>

#include "input/input.h"

namespace vorane::input {
namespace {

constexpr std::uint8_t kDown = 0x80;
// Indexed by button 0–4: left, right, middle, X1, X2.
constexpr std::uint8_t kButtonKeys[KeyboardState::kButtons] = {0x01, 0x02, 0x04, 0x05, 0x06};
constexpr std::uint8_t kCapsLock = 0x14, kNumLock = 0x90, kScrollLock = 0x91;

}  // namespace

// The virtual key is chosen only when the key first goes down, so rebuild keeps reporting it under
// that code even if Num Lock changes while it is held.
void KeyboardState::press(int hid, bool repeat) {
  if (hid < 0 || hid >= kKeyUsages) return;
  const auto i = static_cast<std::size_t>(hid);
  if (!held_[i]) held_vk_[i] = virtual_key_code(hid, num_lock());
  held_[i] = true;
  if (!repeat) {
    // Repeats flip nothing. A sided modifier flips its side-less key too: left Shift (225) flips
    // its own key and 0x10.
    if (const std::uint8_t vk = held_vk_[i]) toggles_[vk] ^= 1;
    if (const std::uint8_t generic = generic_modifier(hid)) toggles_[generic] ^= 1;
  }
  rebuild();
}

void KeyboardState::release(int hid) {
  if (hid < 0 || hid >= kKeyUsages) return;
  held_[static_cast<std::size_t>(hid)] = false;
  rebuild();
}

void KeyboardState::set_button(int button, bool down) {
  if (button < 0 || button >= kButtons) return;
  buttons_[static_cast<std::size_t>(button)] = down;
  rebuild();
}

void KeyboardState::release_all() {
  held_.fill(false);
  buttons_.fill(false);
  rebuild();
}

void KeyboardState::seed_locks(bool caps_lock, bool num_lock, bool scroll_lock) {
  // Overwrites whatever toggles earlier presses left for these three keys.
  toggles_[kCapsLock] = caps_lock ? 1 : 0;
  toggles_[kNumLock] = num_lock ? 1 : 0;
  toggles_[kScrollLock] = scroll_lock ? 1 : 0;
  rebuild();
}

bool KeyboardState::num_lock() const { return toggles_[kNumLock] != 0; }

// Recomputed in full on every change, so a read is one copy. The DirectInput record holds only bit
// 7; the virtual-key record starts from the toggles so bit 0 survives. Because it is rebuilt from
// held_, with both Shifts down, releasing one leaves 0x10 down.
void KeyboardState::rebuild() {
  dik_record_.fill(0);
  for (int hid = 0; hid < kKeyUsages; ++hid)
    if (held_[static_cast<std::size_t>(hid)])
      if (const std::uint8_t dik = direct_input_code(hid)) dik_record_[dik] = kDown;
  vk_record_ = toggles_;
  for (int hid = 0; hid < kKeyUsages; ++hid) {
    if (!held_[static_cast<std::size_t>(hid)]) continue;
    if (const std::uint8_t vk = held_vk_[static_cast<std::size_t>(hid)]) vk_record_[vk] |= kDown;
    if (const std::uint8_t generic = generic_modifier(hid)) vk_record_[generic] |= kDown;
  }
  for (int b = 0; b < kButtons; ++b)
    if (buttons_[static_cast<std::size_t>(b)]) vk_record_[kButtonKeys[b]] |= kDown;
}

}  // namespace vorane::input
