// What the window thread records for the built-ins: the activity flags, the ring of typed
// bytes, the mouse buttons and the wheel. The window thread writes, VM threads read; one
// mutex keeps each record whole.
#include <mutex>

#include "shell/shell.h"

namespace vorane::shell {
namespace {

std::mutex g_mutex;
std::array<std::uint8_t, kCharacterRingBytes> g_ring{};
std::size_t g_write = 0, g_read = 0;  // equal: empty
MouseState g_mouse;
std::int32_t g_wheel = 0;
std::atomic<bool> g_active{true};
std::atomic<bool> g_input_active{true};

}  // namespace

void reset_window_state() {
  std::lock_guard lock(g_mutex);
  g_write = g_read = 0;
  g_mouse = {};
  g_wheel = 0;
  g_active = true;
  g_input_active = true;
}

bool application_active() { return g_active.load(); }
void set_application_active(bool active) { g_active.store(active); }
bool input_active() { return g_input_active.load(); }
void set_input_active(bool active) { g_input_active.store(active); }

void type_bytes(std::string_view bytes) {
  std::lock_guard lock(g_mutex);
  for (const char c : bytes) {
    g_ring[g_write] = static_cast<std::uint8_t>(c);
    g_write = (g_write + 1) % kCharacterRingBytes;
    // A full ring drops its oldest byte, so it holds the 511 newest.
    if (g_write == g_read) g_read = (g_read + 1) % kCharacterRingBytes;
  }
}

std::optional<std::uint8_t> take_typed_byte() {
  std::lock_guard lock(g_mutex);
  if (g_read == g_write) return std::nullopt;
  const std::uint8_t byte = g_ring[g_read];
  g_read = (g_read + 1) % kCharacterRingBytes;
  return byte;
}

bool press_mouse_button(int button, bool double_click) {
  if (button < 0 || button > 2) return false;
  std::lock_guard lock(g_mutex);
  if (double_click) ++g_mouse.double_clicks[static_cast<std::size_t>(button)];
  ++g_mouse.presses[static_cast<std::size_t>(button)];
  g_mouse.held |= 1u << button;
  if (g_mouse.captured) return false;
  g_mouse.captured = true;
  return true;
}

bool release_mouse_button(int button) {
  if (button < 0 || button > 2) return false;
  std::lock_guard lock(g_mutex);
  g_mouse.held &= ~(1u << button);
  if (!g_mouse.captured || g_mouse.held != 0) return false;
  g_mouse.captured = false;
  return true;
}

MouseState mouse_state() {
  std::lock_guard lock(g_mutex);
  return g_mouse;
}

void add_wheel_movement(std::int32_t delta) {
  std::lock_guard lock(g_mutex);
  g_wheel = static_cast<std::int32_t>(static_cast<std::uint32_t>(g_wheel) + static_cast<std::uint32_t>(delta));
}

std::int32_t wheel_total() {
  std::lock_guard lock(g_mutex);
  return g_wheel;
}

std::uint32_t bi_key_init(vm::Args) {
  std::lock_guard lock(g_mutex);
  g_read = g_write;
  return 1;
}

std::uint32_t bi_key_get(vm::Args) {
  const std::optional<std::uint8_t> byte = take_typed_byte();
  return byte ? static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(*byte))) : 0;
}

}  // namespace vorane::shell
