// Time slices of the register machine, the four runtime errors, and the fault guard that
// turns a script's access to an inaccessible part of its address space into a runtime error.
#include <signal.h>
#include <setjmp.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/platform.h"
#include "vm/engine.h"
#include "vm/state.h"

namespace vorane::vm {

std::atomic<std::uint32_t> g_halt_all{0};

namespace {

// This file's part of the VM state.
detail::Faults& faults = detail::g_state.faults;

// Before the VM starts, a trap only ends the slice.
int stub_trap_handler(std::uint16_t, Context*) { return 1; }

// The system's messages of the runtime errors, by number.
constexpr platform::SystemMessage kRuntimeErrorMessages[] = {
    platform::SystemMessage::division_by_zero,
    platform::SystemMessage::call_through_zero,
    platform::SystemMessage::stack_overflow,
    platform::SystemMessage::invalid_instruction,
};

// Per VM thread: where a slice resumes when one of its script accesses faults.
struct FaultGuard {
  sigjmp_buf resume;
  volatile sig_atomic_t armed;  // inside a slice's own loads and stores (not inside a built-in)
  std::uint64_t address;        // script address of the fault
};
thread_local FaultGuard t_guard;
// The pc (past the opcode) of the slice's last script access, so that a fault's report can
// name its source line: one store per access, none for other instructions (the pc itself
// lives in a register during a slice).
thread_local const std::uint8_t* t_access_pc = nullptr;
// How the context of the slice running on this thread stands; set to kRunning as a slice
// starts.
thread_local ContextStatus t_outcome = kRunning;
// While translated code runs: where it notes its accesses (script addresses, 0: none).
thread_local const std::uint32_t* t_noted_source = nullptr;
// Instructions the last slice on this thread completed; -1 when a memory fault ended it.
thread_local int t_slice_instructions = 0;


void on_fault(int signal, siginfo_t* info, void* ucontext) {
  FaultGuard& guard = t_guard;
  const std::uint64_t offset =
      reinterpret_cast<std::uintptr_t>(info->si_addr) - reinterpret_cast<std::uintptr_t>(g_space_base);
  if (guard.armed && offset < kSpaceBytes + kGuardBytes) {
    guard.armed = 0;
    guard.address = offset;
    siglongjmp(guard.resume, 1);
  }
  // Not a script access: whatever handled it before us decides.
  const struct sigaction& previous = signal == SIGSEGV ? faults.previous_segv : faults.previous_bus;
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signal, info, ucontext);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  } else {
    ::signal(signal, SIG_DFL);  // returning re-runs the access, which now ends the process
  }
}

// The trap handler runs outside the guard: a built-in's own faults are not the script's.
int call_trap_handler(std::uint16_t number, Context* ctx) {
  t_guard.armed = 0;
  const TrapHandler handler = faults.trap_handler.load(std::memory_order_relaxed);
  const int end_slice = (handler ? handler : stub_trap_handler)(number, ctx);
  t_guard.armed = 1;
  return end_slice;
}

// The slice's own accesses, relative to a base held in a local (see VORANE_SCRIPT_ACCESS).
VORANE_SCRIPT_ACCESS inline std::uint8_t raw_load8(std::byte* mem, std::uint32_t a) { return static_cast<std::uint8_t>(mem[a]); }
VORANE_SCRIPT_ACCESS inline std::uint16_t raw_load16(std::byte* mem, std::uint32_t a) {
  std::uint16_t v;
  std::memcpy(&v, mem + a, 2);
  return v;
}
VORANE_SCRIPT_ACCESS inline std::uint32_t raw_load32(std::byte* mem, std::uint32_t a) {
  std::uint32_t v;
  std::memcpy(&v, mem + a, 4);
  return v;
}
// Every store checks whether it lands on translated code (see code_lines.cpp).
VORANE_SCRIPT_ACCESS inline void raw_store8(std::byte* mem, std::uint32_t a, std::uint32_t v) {
  detail::check_code_store(a);
  mem[a] = static_cast<std::byte>(v);
}
VORANE_SCRIPT_ACCESS inline void raw_store16(std::byte* mem, std::uint32_t a, std::uint32_t v) {
  detail::check_code_store(a);
  const std::uint16_t w = static_cast<std::uint16_t>(v);
  std::memcpy(mem + a, &w, 2);
}
VORANE_SCRIPT_ACCESS inline void raw_store32(std::byte* mem, std::uint32_t a, std::uint32_t v) {
  detail::check_code_store(a);
  std::memcpy(mem + a, &v, 4);
}
// r1–r6 as one 24-byte block: the frame's saved registers (a block reaching past 4 GiB
// faults in the guard).
VORANE_SCRIPT_ACCESS inline void raw_store_registers(std::byte* mem, std::uint32_t a, const std::uint32_t* r1) {
  detail::check_code_store(a);
  std::memcpy(mem + a, r1, 24);
}
VORANE_SCRIPT_ACCESS inline void raw_load_registers(std::byte* mem, std::uint32_t a, std::uint32_t* r1) {
  std::memcpy(r1, mem + a, 24);
}
inline std::uint32_t sx8(std::uint8_t v) { return static_cast<std::uint32_t>(static_cast<std::int8_t>(v)); }
inline std::uint32_t sx16(std::uint16_t v) { return static_cast<std::uint32_t>(static_cast<std::int16_t>(v)); }
inline float as_float(std::uint32_t bits) { return std::bit_cast<float>(bits); }
inline std::uint32_t as_bits(float value) { return std::bit_cast<std::uint32_t>(value); }
// Truncation toward zero; NaN and values out of range give 0x80000000, as the x86 conversion does.
inline std::int32_t float_to_int(float value) {
  if (!(value >= -2147483648.0f && value < 2147483648.0f)) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

#define VM_USE_GOTO 1
#define VM_FUNCTION slice_goto
#include "vm/interpreter_loop.inc"
#undef VM_FUNCTION
#undef VM_USE_GOTO

#define VM_USE_GOTO 0
#define VM_FUNCTION slice_switch
#include "vm/interpreter_loop.inc"
#undef VM_FUNCTION
#undef VM_USE_GOTO

int goto_slice(Context* ctx) { return slice_goto(ctx, nullptr, 255); }
int switch_slice(Context* ctx) { return slice_switch(ctx, nullptr, 255); }

ContextStatus guarded(int (*slice)(Context*), Context* ctx) {
  FaultGuard& guard = t_guard;
  t_outcome = kRunning;
  t_access_pc = nullptr;
  t_noted_source = nullptr;
  if (sigsetjmp(guard.resume, 0) != 0) {
    if (t_noted_source) {
      const std::uint32_t noted = *t_noted_source;
      t_access_pc = noted ? reinterpret_cast<const std::uint8_t*>(g_space_base + noted) : nullptr;
      t_noted_source = nullptr;
    }
    t_slice_instructions = -1;
    // The context stops here: its pc mirror may as well say where.
    if (t_access_pc) ctx->pc = static_cast<std::uint32_t>(reinterpret_cast<const std::byte*>(t_access_pc) - g_space_base);
    raise_memory_fault(ctx, guard.address, t_access_pc != nullptr);
    return t_outcome;
  }
  guard.armed = 1;
  t_slice_instructions = slice(ctx);
  guard.armed = 0;
  return t_outcome;
}

std::atomic<Engine> g_engine{Engine::interpreter};

}  // namespace

void install_trap_handler(TrapHandler handler) {
  faults.trap_handler.store(handler, std::memory_order_relaxed);
}

const char* runtime_error_message(RuntimeError error) {
  return platform::system_message(kRuntimeErrorMessages[static_cast<int>(error)]);
}

void raise_runtime_error(Context* context, RuntimeError error) {
  platform::report_text(1, runtime_error_message(error), describe_position(context));
  end_context(context, kStopped);
  g_halt_all.store(1, std::memory_order_relaxed);
}

void raise_memory_fault(Context* context, std::uint64_t address, bool position_known) {
  char text[96];
  std::snprintf(text, sizeof text, platform::system_message(platform::SystemMessage::memory_fault),
                static_cast<unsigned long long>(address));
  platform::report_text(1, text, position_known ? describe_position(context) : std::string());
  end_context(context, kStopped);
  g_halt_all.store(1, std::memory_order_relaxed);
}

void end_context(Context* context, ContextStatus status) {
  t_outcome = status;
  context->status = status;
}

ContextStatus run_slice(Context* context) {
  return g_engine.load(std::memory_order_relaxed) == Engine::translator ? run_slice_translated(context)
                                                                         : guarded(goto_slice, context);
}
ContextStatus run_slice_interpreted(Context* context) { return guarded(goto_slice, context); }
ContextStatus run_slice_switch(Context* context) { return guarded(switch_slice, context); }
ContextStatus run_slice_translated(Context* context) { return guarded(detail::translated_slice, context); }
int last_slice_instructions() { return t_slice_instructions; }

bool set_engine(Engine engine) {
  if (engine == Engine::translator && !detail::translator_available()) return false;
  g_engine.store(engine, std::memory_order_relaxed);
  return true;
}
Engine current_engine() { return g_engine.load(std::memory_order_relaxed); }

namespace detail {

int interpret(Context* ctx, const MachineState* seed, int budget) { return slice_goto(ctx, seed, budget); }
void set_noted_access(std::uint32_t end_of_instruction) {
  t_access_pc = end_of_instruction ? reinterpret_cast<const std::uint8_t*>(g_space_base + end_of_instruction) : nullptr;
}
void set_noted_access_source(const std::uint32_t* source) { t_noted_source = source; }
int call_trap(std::uint16_t number, Context* ctx) { return call_trap_handler(number, ctx); }
ContextStatus slice_outcome() { return t_outcome; }

}  // namespace detail

void install_fault_handler() {
  static const bool installed = [] {
    struct sigaction action{};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &faults.previous_segv);
    sigaction(SIGBUS, &action, &faults.previous_bus);
    return true;
  }();
  (void)installed;
}

}  // namespace vorane::vm
