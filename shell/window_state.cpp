// What the window thread records for the built-ins: the activity flags, the ring of typed
// bytes, the mouse buttons and the wheel. The window thread writes, VM threads read; one
// mutex keeps each record whole.
#include <mutex>

#include "shell/shell.h"
#include "shell/state.h"

namespace vorane::shell {
namespace {

// This file's part of the shell state.
detail::WindowRecords& records = detail::g_state.window;

}  // namespace

void reset_window_state() { detail::g_state.reset(); }

bool application_active() { return records.active.load(); }
void set_application_active(bool active) { records.active.store(active); }
bool input_active() { return records.input_active.load(); }
void set_input_active(bool active) { records.input_active.store(active); }

void type_bytes(std::string_view bytes) {
  std::lock_guard lock(records.mutex);
  for (const char c : bytes) {
    records.ring[records.write] = static_cast<std::uint8_t>(c);
    records.write = (records.write + 1) % kCharacterRingBytes;
    // A full ring drops its oldest byte, so it holds the 511 newest.
    if (records.write == records.read) records.read = (records.read + 1) % kCharacterRingBytes;
  }
}

std::optional<std::uint8_t> take_typed_byte() {
  std::lock_guard lock(records.mutex);
  if (records.read == records.write) return std::nullopt;
  const std::uint8_t byte = records.ring[records.read];
  records.read = (records.read + 1) % kCharacterRingBytes;
  return byte;
}

bool press_mouse_button(int button, bool double_click) {
  if (button < 0 || button > 2) return false;
  std::lock_guard lock(records.mutex);
  if (double_click) ++records.mouse.double_clicks[static_cast<std::size_t>(button)];
  ++records.mouse.presses[static_cast<std::size_t>(button)];
  records.mouse.held |= 1u << button;
  if (records.mouse.captured) return false;
  records.mouse.captured = true;
  return true;
}

bool release_mouse_button(int button) {
  if (button < 0 || button > 2) return false;
  std::lock_guard lock(records.mutex);
  records.mouse.held &= ~(1u << button);
  if (!records.mouse.captured || records.mouse.held != 0) return false;
  records.mouse.captured = false;
  return true;
}

MouseState mouse_state() {
  std::lock_guard lock(records.mutex);
  return records.mouse;
}

void add_wheel_movement(std::int32_t delta) {
  std::lock_guard lock(records.mutex);
  records.wheel = static_cast<std::int32_t>(static_cast<std::uint32_t>(records.wheel) + static_cast<std::uint32_t>(delta));
}

std::int32_t wheel_total() {
  std::lock_guard lock(records.mutex);
  return records.wheel;
}

std::uint32_t bi_key_init(vm::Args) {
  std::lock_guard lock(records.mutex);
  records.read = records.write;
  return 1;
}

std::uint32_t bi_key_get(vm::Args) {
  const std::optional<std::uint8_t> byte = take_typed_byte();
  return byte ? static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(*byte))) : 0;
}

}  // namespace vorane::shell
