// strtok on code page 932 characters. Each VM thread slot keeps its own continuation (the
// script address where its next search starts, 0 for none), so threads tokenising different
// strings do not disturb each other. Calls without a current context (host code) use a slot
// of their own.
#include <array>

#include "runtime/runtime.h"

namespace vorane::runtime {
namespace {

constexpr int kSlots = 32;
std::array<std::uint32_t, kSlots + 1> g_continuation{};  // under the built-in lock

std::uint32_t& continuation() {
  const vm::Context* context = vm::current_context();
  const int slot = context != nullptr ? context->slot : -1;
  return g_continuation[slot >= 0 && slot < kSlots ? static_cast<std::size_t>(slot) : kSlots];
}

bool is_delimiter(std::string_view delimiters, std::uint32_t unit) {
  for (std::size_t i = 0; i < delimiters.size(); i += char_bytes(delimiters, i))
    if (char_unit(delimiters, i) == unit) return true;
  return false;
}

}  // namespace

void reset_tokenizers() { g_continuation.fill(0); }

std::uint32_t bi_strtok(vm::Args args) {
  std::uint32_t& next = continuation();
  const std::uint32_t address = args.u(0) != 0 ? args.u(0) : next;
  const std::optional<std::string> s = script_string(address);
  const std::string delimiters = script_string(args.u(1)).value_or(std::string());
  if (!s) {
    next = 0;
    return 0;
  }
  std::size_t i = 0;
  while (i < s->size() && is_delimiter(delimiters, char_unit(*s, i))) i += char_bytes(*s, i);
  if (i == s->size()) {
    next = 0;
    return 0;
  }
  const std::size_t start = i;
  while (i < s->size() && !is_delimiter(delimiters, char_unit(*s, i))) i += char_bytes(*s, i);
  if (i < s->size()) {
    // The delimiter's first byte ends the token; the search goes on after the whole character.
    const std::size_t after = i + char_bytes(*s, i);
    vm::write_bytes(address + static_cast<std::uint32_t>(i), "", 1);
    next = address + static_cast<std::uint32_t>(after);
  } else {
    next = 0;
  }
  return address + static_cast<std::uint32_t>(start);
}

}  // namespace vorane::runtime
