// What the window thread records for the built-ins: the activity flag and the ring of typed
// bytes. The window thread writes, VM threads read; one mutex keeps the ring whole. (The
// keyboard, mouse and joysticks are the input layer's.)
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
