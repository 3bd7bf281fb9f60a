// A module context with a little assembler over its image, for tests and benchmarks that
// run hand-encoded bytecode.
#pragma once

#include <cstring>
#include <vector>

#include "vm/vm.h"

namespace vorane::testing_support {

class Machine {
 public:
  explicit Machine(std::int32_t image_size = 1 << 16, std::int32_t stack_size = 4096) {
    vm::init_address_space();
    vm::install_fault_handler();
    ctx = vm::create_module_context(image_size, stack_size);
  }
  ~Machine() { vm::free_context(ctx); }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Appends one instruction; returns its address.
  std::uint32_t emit(vm::Op op, unsigned low = 0, unsigned high = 0, std::uint32_t operand = 0) {
    const std::uint32_t address = here();
    std::uint8_t bytes[vm::kMaxInstructionBytes];
    const std::size_t n = vm::encode({op, static_cast<std::uint8_t>(low), static_cast<std::uint8_t>(high), operand}, bytes);
    std::memcpy(vm::ptr(address), bytes, n);
    code_ += static_cast<std::uint32_t>(n);
    return address;
  }
  // Appends raw bytes.
  std::uint32_t emit_bytes(std::initializer_list<std::uint8_t> bytes) {
    const std::uint32_t address = here();
    for (std::uint8_t b : bytes) {
      *vm::ptr<std::uint8_t>(here()) = b;
      ++code_;
    }
    return address;
  }
  // Rewrites the 32-bit operand of the instruction at `address` (forward jumps).
  void patch(std::uint32_t instruction_address, std::uint32_t target) {
    const vm::OpInfo* info = vm::op_info(*vm::ptr<std::uint8_t>(instruction_address));
    std::memcpy(vm::ptr(instruction_address + static_cast<std::uint32_t>(vm::instruction_length(info->form)) - 4),
                &target, 4);
  }
  // A call of built-in `number` as compiled code makes it: a stub (trap, ret) jumped over, the
  // arguments pushed last first, the call, and the caller's `add r7, $4n` (the argument-count
  // marker) unless there are none. The result is in r0 afterwards.
  void emit_builtin_call(int number, const std::vector<std::uint32_t>& arguments) {
    const std::uint32_t skip = emit(vm::Op::jmp);
    const std::uint32_t stub = emit(vm::Op::trap, 0, 0, static_cast<std::uint32_t>(number));
    emit(vm::Op::ret);
    patch(skip, here());
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) emit(vm::Op::push_i, 0, 0, *it);
    emit(vm::Op::call_a, 0, 0, stub);
    if (!arguments.empty()) emit(vm::Op::add_ri, 7, 7, 4 * static_cast<std::uint32_t>(arguments.size()));
  }

  std::uint32_t here() const { return ctx->image_base + code_; }
  std::uint32_t stack_top() const { return ctx->stack_base + static_cast<std::uint32_t>(ctx->stack_size); }

  // Runs slices until the context stops running or `limit` slices have run; returns the count.
  int run(int limit = 1000, bool use_switch = false) {
    return run_with(use_switch ? vm::run_slice_switch : vm::run_slice_interpreted, limit);
  }
  // The same by the given engine.
  int run_with(vm::ContextStatus (*slice)(vm::Context*), int limit = 1000) {
    int slices = 0;
    vm::ContextStatus outcome = vm::kRunning;
    while (outcome == vm::kRunning && vm::g_halt_all.load() == 0 && slices < limit) {
      outcome = slice(ctx);
      ++slices;
    }
    return slices;
  }

  vm::Context* ctx;

 private:
  std::uint32_t code_ = 0;
};

}  // namespace vorane::testing_support
