// The four joystick slots and what each reads.
#include "input/input.h"

namespace vorane::input {

// A device already holding a slot keeps it. Otherwise it takes the lowest unused one: with slots 0
// and 2 used, a new device gets 1.
int JoystickSlots::attach(std::int32_t instance) {
  if (const Slot* present = find(instance)) return static_cast<int>(present - slots_.data());
  for (int n = 0; n < kSlots; ++n) {
    Slot& slot = slots_[static_cast<std::size_t>(n)];
    if (slot.used) continue;
    // Cleared whole, so no axis, pad or button of an earlier device survives into the new one.
    slot = Slot{};
    slot.used = true;
    slot.instance = instance;
    return n;
  }
  return -1;
}

void JoystickSlots::detach(std::int32_t instance) {
  // An instance holding no slot is ignored.
  if (Slot* slot = find(instance)) *slot = Slot{};
}

void JoystickSlots::detach_all() { slots_.fill(Slot{}); }

JoystickSlots::Slot* JoystickSlots::find(std::int32_t instance) {
  for (Slot& slot : slots_)
    if (slot.used && slot.instance == instance) return &slot;
  return nullptr;
}

void JoystickSlots::set_axis(std::int32_t instance, int axis, std::int32_t value) {
  // Axes are kept raw and scaled only when read.
  if (Slot* slot = find(instance); slot && (axis == 0 || axis == 1)) slot->axes[axis] = value;
}

void JoystickSlots::set_button(std::int32_t instance, int button, bool down) {
  Slot* slot = find(instance);
  // The range check keeps the shift below 32 bits.
  if (!slot || button < 0 || button >= kButtons) return;
  const std::uint32_t bit = 1u << button;
  slot->buttons = down ? slot->buttons | bit : slot->buttons & ~bit;
}

void JoystickSlots::set_pad(std::int32_t instance, int dx, int dy) {
  if (Slot* slot = find(instance)) {
    // Only the sign is kept: a pad of (5, -3) is stored as (1, -1).
    slot->pad[0] = dx < 0 ? -1 : dx > 0 ? 1 : 0;
    slot->pad[1] = dy < 0 ? -1 : dy > 0 ? 1 : 0;
  }
}

std::optional<JoystickReading> JoystickSlots::read(int n) const {
  if (n < 0 || n >= kSlots || !slots_[static_cast<std::size_t>(n)].used) return std::nullopt;
  const Slot& slot = slots_[static_cast<std::size_t>(n)];
  JoystickReading reading;
  reading.x = joystick_axis(slot.axes[0]);
  reading.y = joystick_axis(slot.axes[1]);
  // The pad counts only when both scaled axes read 0. Pad (1, 0) with the stick centred reads x =
  // 1000, y = 0; a stick past the middle half overrides the pad completely.
  if (reading.x == 0 && reading.y == 0 && (slot.pad[0] != 0 || slot.pad[1] != 0)) {
    reading.x = 1000 * slot.pad[0];
    reading.y = 1000 * slot.pad[1];
  }
  reading.buttons = slot.buttons;
  return reading;
}

}  // namespace vorane::input
