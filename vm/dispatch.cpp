// The built-in table (builtins.def) and the trap dispatcher: number check, the debug-mode
// argument-count check, the built-in lock, the current context, the result into r0.
#include <bitset>
#include <cstdio>
#include <exception>

#include "platform/platform.h"
#include "vm/state.h"

namespace vorane::vm {
namespace {

constexpr BuiltinRecord kBuiltins[] = {
#define BUILTIN(index, name, arguments, yield, owner, meaning) {#name, arguments, yield},
#include "vm/builtins.def"
#undef BUILTIN
};
static_assert(std::size(kBuiltins) == kBuiltinCount);

constexpr bool indexes_in_order() {
  int expected = 0;
#define BUILTIN(index, name, arguments, yield, owner, meaning) \
  if (index != expected++) return false;
#include "vm/builtins.def"
#undef BUILTIN
  return expected == kBuiltinCount;
}
static_assert(indexes_in_order());

// This file's part of the VM state.
detail::BuiltinTable& builtins = detail::g_state.builtins;

// The system's own texts, kept as they stand.
constexpr char kNotImplementedMessage[] = "%s : not implemented";
// An engine-side failure inside a built-in (the host could not allocate what it asked for).
constexpr char kBuiltinFailedMessage[] = "%s : %s";

void stop(Context* ctx) {
  end_context(ctx, kStopped);
  g_halt_all.store(1, std::memory_order_relaxed);
}

}  // namespace

// A return address that cannot be read has no marker.
std::int32_t passed_arguments(const Context* ctx) {
  const std::uint32_t r7 = ctx->r[7];
  if (!accessible(r7, 4)) return 0;
  const std::uint32_t return_address = load_word(r7);
  if (!accessible(return_address, 6) || load_half(return_address) != kArgumentCountMarker) return 0;
  return static_cast<std::int32_t>(load_word(return_address + 2) / 4);
}

const BuiltinRecord& builtin_record(int index) { return kBuiltins[index]; }

int find_builtin(std::string_view name) {
  for (int i = 0; i < kBuiltinCount; ++i)
    if (name == kBuiltins[i].name) return i;
  return -1;
}

void set_builtin_handler(int index, BuiltinHandler handler) { builtins.handlers[index] = handler; }
bool builtin_implemented(int index) { return builtins.handlers[index] != nullptr; }
void set_debug_mode(bool on) { builtins.debug_mode = on; }
Context* current_context() { return builtins.current_context; }
void set_current_context(Context* context) { builtins.current_context = context; }
std::mutex& builtin_lock() { return builtins.lock; }

int dispatch_trap(std::uint16_t number, Context* ctx) {
  if (number >= kBuiltinCount) {
    char text[64];
    std::snprintf(text, sizeof text, platform::system_message(platform::SystemMessage::bad_trap), number);
    platform::report_text(1, text, describe_position(ctx));
    stop(ctx);
    return 1;
  }
  const BuiltinRecord& record = kBuiltins[number];
  if (builtins.debug_mode && record.arguments >= 0 && passed_arguments(ctx) != record.arguments) {
    platform::report_text(1, platform::system_message_with(platform::SystemMessage::argument_count, record.name),
                          describe_position(ctx));
    stop(ctx);
    return 1;
  }
  // The fixed arguments must be readable, and a variadic built-in's first word.
  const std::uint32_t arguments = ctx->r[7] + 4;
  const std::uint32_t checked_words = record.arguments < 0 ? 1 : static_cast<std::uint32_t>(record.arguments);
  if (checked_words > 0 && !accessible(arguments, 4 * checked_words)) {
    raise_memory_fault(ctx, arguments, true);
    return 1;
  }
  std::lock_guard lock(builtins.lock);
  builtins.current_context = ctx;
  std::uint32_t result = 0;
  if (BuiltinHandler handler = builtins.handlers[number]) {
    // Host memory a script's arguments asked for and the machine could not give (or any other
    // escaped failure) stops the context with a message instead of ending the process.
    try {
      result = handler(Args(arguments));
    } catch (const std::exception& failure) {
      platform::report_error(1, kBuiltinFailedMessage, record.name, failure.what());
      stop(builtins.current_context);
      return 1;
    }
  } else if (!builtins.reported_missing.test(number)) {
    builtins.reported_missing.set(number);
    platform::report_error(1, kNotImplementedMessage, record.name);
  }
  builtins.current_context->r[0] = result;
  return static_cast<int>(record.yield);
}

}  // namespace vorane::vm
