// strtok on code page 932 characters. Each VM thread slot keeps its own continuation (the
// script address where its next search starts, 0 for none), so threads tokenising different
// strings do not disturb each other. Calls from other threads (host code) use a slot of their
// own.
#include <algorithm>
#include <array>
#include <string>

#include "runtime/runtime.h"
#include "runtime/state.h"

namespace vorane::runtime {
namespace {

constexpr int kSlots = vm::kThreadSlots;
std::array<std::uint32_t, kSlots + 1>& continuations = detail::g_state.continuation;  // under the built-in lock

std::uint32_t& continuation() {
  const int slot = vm::own_slot();
  return continuations[slot >= 0 && slot < kSlots ? static_cast<std::size_t>(slot) : kSlots];
}

// The string at an address, read a chunk at a time as the search needs it: a token costs the
// bytes it spans, not the rest of a long string every call. Reads stop at the terminator or
// where accessible memory ends.
class TextOnDemand {
 public:
  explicit TextOnDemand(std::uint32_t address) : address_(address) {}
  // True when byte i exists; reads as far as byte i + 1 so that a lead byte at i is told from
  // a lone one at the end.
  bool has(std::size_t i) {
    while (i + 1 >= text_.size() && !ended_) read_more();
    return i < text_.size();
  }
  std::string_view view() const { return text_; }

 private:
  void read_more() {
    const std::uint64_t at = std::uint64_t{address_} + text_.size();
    const std::uint64_t top = vm::g_accessible_top.load(std::memory_order_acquire);
    if (at >= top || !vm::accessible(static_cast<std::uint32_t>(at), 1)) {
      ended_ = true;
      return;
    }
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::size_t>(4096, text_.size()), top - at));
    const std::size_t old = text_.size();
    text_.resize(old + chunk);
    if (!vm::read_bytes(static_cast<std::uint32_t>(at), text_.data() + old, static_cast<std::uint32_t>(chunk))) {
      text_.resize(old);
      ended_ = true;
      return;
    }
    if (const std::size_t nul = text_.find('\0', old); nul != std::string::npos) {
      text_.resize(nul);
      ended_ = true;
    }
  }
  std::uint32_t address_;
  std::string text_;
  bool ended_ = false;
};

}  // namespace

void reset_tokenizers() { continuations.fill(0); }

std::uint32_t bi_strtok(vm::Args args) {
  std::uint32_t& next = continuation();
  const std::uint32_t address = args.u(0) != 0 ? args.u(0) : next;
  const CharSet delimiters(script_string(args.u(1)).value_or(std::string()));
  if (!vm::accessible(address, 1)) {
    next = 0;
    return 0;
  }
  TextOnDemand s(address);
  std::size_t i = 0;
  while (s.has(i) && delimiters.contains(char_unit(s.view(), i))) i += platform::char_length(s.view(), i);
  if (!s.has(i)) {
    next = 0;
    return 0;
  }
  const std::size_t start = i;
  while (s.has(i) && !delimiters.contains(char_unit(s.view(), i))) i += platform::char_length(s.view(), i);
  if (s.has(i)) {
    // The delimiter's first byte ends the token; the search goes on after the whole character.
    const std::size_t after = i + platform::char_length(s.view(), i);
    vm::write_bytes(address + static_cast<std::uint32_t>(i), "", 1);
    next = address + static_cast<std::uint32_t>(after);
  } else {
    next = 0;
  }
  return address + static_cast<std::uint32_t>(start);
}

}  // namespace vorane::runtime
