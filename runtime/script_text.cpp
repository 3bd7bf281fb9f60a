// Bounded copies of script strings: never past the end of accessible script memory.
#include "runtime/runtime.h"

namespace vorane::runtime {

std::optional<std::string> script_string(std::uint32_t address) {
  if (!vm::accessible(address, 1)) return std::nullopt;
  if (std::optional<std::string> text = vm::read_string(address)) return text;
  // No terminator: the string is everything up to the end of accessible memory.
  const std::uint64_t top = vm::g_accessible_top.load(std::memory_order_acquire);
  std::string text(static_cast<std::size_t>(top - address), '\0');
  if (!vm::read_bytes(address, text.data(), static_cast<std::uint32_t>(text.size()))) return std::nullopt;
  return text;
}

std::uint32_t script_string_length(std::uint32_t address) {
  if (!vm::accessible(address, 1)) return 0;
  if (std::optional<std::uint32_t> length = vm::string_length(address)) return *length;
  return static_cast<std::uint32_t>(vm::g_accessible_top.load(std::memory_order_acquire) - address);
}

}  // namespace vorane::runtime
