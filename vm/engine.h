// Internal to vm/: what the two engines that run slices share. The interpreter is the
// reference; the translator (jit.cpp) turns script code into x86-64 and hands the rest of a
// slice to the interpreter whenever it meets something it does not translate.
#pragma once

#include <atomic>
#include <cstdint>

#include "vm/vm.h"

namespace vorane::vm::detail {

// A slice's machine state while it runs, kept off the context record (which lives in script
// memory): what the interpreter holds in locals and the translated code in host registers.
struct MachineState {
  std::uint32_t r[8];
  std::uint8_t equal, less, below, unused;
  std::uint32_t pc;
  std::uint32_t stack_base;
  std::uint32_t stack_size;
};
static_assert(sizeof(MachineState) == 48);

// ---- interpreter.cpp
// Runs at most `budget` (1–255) instructions with the computed-goto loop, starting from
// `seed` instead of the context record when given (seeded runs leave the record alone until
// the slice ends, as an unseeded one does). Returns the instructions that completed.
int interpret(Context* ctx, const MachineState* seed, int budget);
// The access a memory fault is placed at: the end of the last instruction that made a
// checked access (0: none yet this slice).
void set_noted_access(std::uint32_t end_of_instruction);
// While set, a memory fault takes its noted access from this word instead (translated code
// notes its accesses there).
void set_noted_access_source(const std::uint32_t* source);
// The trap handler, called outside the fault guard; non-zero: the slice ends.
int call_trap(std::uint16_t number, Context* ctx);
// How the context of the slice in hand stands (end_context sets it).
ContextStatus slice_outcome();

// ---- code_lines.cpp: which script bytes have been translated
// One byte per 64-byte line of the script address space, in host memory: non-zero where
// translated code came from (and 24 bytes before it, so a store of up to 24 bytes is caught
// by the line of its first byte). Every script store of both engines checks the line of its
// address; a store into such a line makes every translation stale.
constexpr unsigned kCodeLineShift = 6;
extern std::uint8_t* g_code_lines;
// Bumped whenever translated code may have changed: each thread drops its translations when
// it sees a new value at the start of a slice.
extern std::atomic<std::uint32_t> g_code_epoch;
void init_code_lines();
// Marks [from, to) (clipped to the space) as translated.
void mark_code_lines(std::uint64_t from, std::uint64_t to);
// Something wrote into a marked line: clears the marks and bumps the epoch.
void code_written();
inline void check_code_store(std::uint32_t address) {
  if (g_code_lines[address >> kCodeLineShift]) [[unlikely]] code_written();
}
// Host writes into script memory: a block freed or resized (its bytes may become new code)
// counts as a write of the whole range.
void check_code_range(std::uint32_t address, std::uint64_t size);
// Whether copying `size` bytes of `data` to `address` would change a byte of a marked line
// (rewriting code with the same bytes, as a program reloaded in place does, changes nothing).
bool changes_code(std::uint32_t address, const void* data, std::uint32_t size);

// ---- jit.cpp
// A slice through translated code; the same outcome, state and instruction count as
// interpret(ctx, nullptr, 255). Falls back to the interpreter where no translation exists.
int translated_slice(Context* ctx);
// Whether this build and machine can translate (x86-64, executable memory available).
bool translator_available();

}  // namespace vorane::vm::detail
