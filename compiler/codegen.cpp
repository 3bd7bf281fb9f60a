// The code buffer: instructions straight into the image (code up from offset 0, data down
// from the end), labels with fixup chains threaded through the operands that refer to them,
// six register slots over r0–r5 with spilling to the VM stack, and function frames.
// expression_code.cpp turns trees into instructions through these.
//
// Invariant: a value waiting on the value stack stays in the same physical register until it
// is popped. A call needs its result in r0; when r0 holds a waiting value the two are
// exchanged for the call and exchanged back after it, so code reached along different paths
// (the arms of ?:, && and ||) always finds waiting values in the same registers.
#include <cstring>

#include "compiler/internal.h"

namespace vorane::compiler::detail {

void Compiler::check_room(std::uint32_t bytes) {
  const std::uint64_t need = std::uint64_t{code_.length} + code_.data_size + bytes;
  if (code_.emitting ? need > code_.capacity : need > 0xF0000000u) fail(Error::program_area_full);
}

// Encodes the instruction at the end of the code (after the room check); returns it.
vm::Instruction Compiler::place(Op op, int low, int high, std::uint32_t operand) {
  const vm::Instruction ins{op, static_cast<std::uint8_t>(low), static_cast<std::uint8_t>(high), operand};
  std::uint8_t bytes[vm::kMaxInstructionBytes];
  const std::size_t n = vm::encode(ins, bytes);
  check_room(static_cast<std::uint32_t>(n));
  if (code_.emitting) {
    note_source_line();
    std::memcpy(vm::ptr(code_.image + code_.length), bytes, n);
  }
  code_.length += static_cast<std::uint32_t>(n);
  return ins;
}

// The source map beside the image: a line entry wherever the code's source line changes.
// The line is where the reader stands when the code is placed (the statement just read).
void Compiler::note_source_line() {
  if (src_.frames.empty()) return;
  const SourceFrame& frame = src_.frames.back();
  vm::SourceMap& map = out_.source_map;
  // Files are compared as the compiler opened them; each is converted once, when first met.
  std::uint32_t index = 0;
  while (index < out_.source_paths.size() && out_.source_paths[index] != frame.path) ++index;
  if (index == out_.source_paths.size()) {
    out_.source_paths.push_back(frame.path);
    map.files.push_back(platform::cp932_to_utf8_lossy(frame.path));
  }
  if (!map.lines.empty() && map.lines.back().file == index && map.lines.back().line == frame.line) return;
  if (!map.lines.empty() && map.lines.back().offset == code_.length) map.lines.pop_back();
  map.lines.push_back({code_.length, index, frame.line});
}

void Compiler::note_function(int symbol) {
  if (code_.emitting) out_.source_map.functions.push_back({code_.length, platform::cp932_to_utf8_lossy(function_name(symbol))});
}

void Compiler::emit(Op op, int low, int high, std::uint32_t operand, const std::string& symbol) {
  const vm::Instruction ins = place(op, low, high, operand);
  if (out_.listing_file) {
    if (symbol.empty()) listing_text(vm::listing_line(ins));
    else listing_text(vm::listing_line(ins, [&](std::uint32_t) { return symbol; }));
  }
}

void Compiler::emit_listed(Op op, int low, int high, std::uint32_t operand, const std::string& text) {
  place(op, low, high, operand);
  listing_text(text);
}

std::uint32_t Compiler::place_data(std::uint32_t size) {
  check_room(size);
  code_.data_size += size;
  return code_.image + code_.capacity - code_.data_size;
}

void Compiler::write_bytes(std::uint32_t address, const void* data, std::uint32_t size) {
  if (code_.emitting) vm::write_bytes(address, data, size);
}

std::uint32_t Compiler::place_string(std::int32_t text, std::uint32_t length) {
  if (out_.listing_file) {
    std::string line = "\t.ascii \"";
    for (std::uint32_t i = 0; i + 1 < length; ++i) {
      const unsigned char c = static_cast<unsigned char>(table_.arena[static_cast<std::size_t>(text) + i]);
      char buffer[8];
      if (c == '\n') line += "\\n";
      else if (c == '"') line += "\\\"";
      else if (c < 32) {
        std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
        line += buffer;
      } else {
        line.push_back(static_cast<char>(c));
      }
    }
    line += "\\0\"\n";
    listing_text(line);
  }
  const std::uint32_t address = place_data(length);
  write_bytes(address, arena_text(text), length);
  return address;
}

int Compiler::new_label() {
  // Running out of labels is an internal limit of the compiler.
  if (code_.label_count >= kLabels) fail(Error::internal);
  code_.labels[static_cast<std::size_t>(code_.label_count)].allocated = true;
  return code_.label_count++;
}

void Compiler::define_label(int label, bool listed) {
  if (label <= 0 || label >= code_.label_count) fail(Error::internal);
  Label& l = code_.labels[static_cast<std::size_t>(label)];
  if (l.defined) fail(Error::internal);
  const std::uint32_t address = code_address();
  if (code_.emitting) {
    for (std::uint32_t offset = l.word; offset != 0;) {
      std::uint32_t next;
      std::memcpy(&next, vm::ptr(code_.image + offset), 4);
      std::memcpy(vm::ptr(code_.image + offset), &address, 4);
      offset = next;
    }
  }
  l.defined = true;
  l.word = address;
  code_.reachable = true;
  if (listed) listing("_%d:\n", label);
}

std::uint32_t Compiler::label_operand(int label, std::uint32_t operand_offset) {
  if (label <= 0 || label >= code_.label_count) fail(Error::internal);
  Label& l = code_.labels[static_cast<std::size_t>(label)];
  if (l.defined) return l.word;
  const std::uint32_t previous = l.word;
  l.word = operand_offset;
  return previous;
}

// The operand is the instruction's last four bytes.
void Compiler::emit_to_label(Op op, int low, int high, int label, const std::string& name) {
  const std::uint32_t operand_offset =
      code_.length + static_cast<std::uint32_t>(vm::instruction_length(vm::op_info(static_cast<std::uint8_t>(op))->form)) - 4;
  emit(op, low, high, label_operand(label, operand_offset), name);
}

void Compiler::jump(int label) {
  emit_to_label(Op::jmp, 0, 0, label, label_name(label));
  code_.reachable = false;
}

// After a test of a value against zero: "true" is "not equal".
void Compiler::conditional_jump(int label, bool when_true) {
  emit_to_label(when_true ? Op::jne : Op::je, 0, 0, label, label_name(label));
}

void Compiler::reset_slots() {
  for (int i = 0; i < kSlots; ++i) {
    regs_.phys[i] = i;
    regs_.in_use[i] = false;
  }
  regs_.slot_a = 0;
  regs_.slot_b = 1;
  regs_.in_use[0] = regs_.in_use[1] = true;
  regs_.value_stack.clear();
}

void Compiler::push_value() {
  for (int s = 0; s < kSlots; ++s) {
    if (!regs_.in_use[s]) {
      regs_.value_stack.push_back(regs_.slot_a);
      regs_.slot_a = s;
      regs_.in_use[s] = true;
      return;
    }
  }
  emit(Op::push_r, kStackRegister, rA());
  regs_.value_stack.push_back(-1);
}

void Compiler::pop_value() {
  const int top = regs_.value_stack.back();
  regs_.value_stack.pop_back();
  if (top < 0) {
    emit(Op::pop, rB(), kStackRegister);
    return;
  }
  regs_.in_use[regs_.slot_b] = false;
  regs_.slot_b = top;
}

void Compiler::move_to(int reg) {
  if (rA() == reg) return;
  int s = 0;
  while (regs_.phys[s] != reg) ++s;
  if (regs_.in_use[s]) emit(Op::xchg, reg, rA());
  else emit(Op::movl_rr, reg, rA());
  std::swap(regs_.phys[regs_.slot_a], regs_.phys[s]);
}

void Compiler::prologue(int symbol) {
  reset_slots();
  const std::string name = function_name(symbol);
  define_label(table_.syms[symbol].value, false);
  if (table_.syms[symbol].is_static) listing("%s:\n", name.c_str());
  else listing(".global %s, @function\n", name.c_str());
  fn_.enter_operand = code_.length + 1;
  emit(Op::enter, 0, 0, 0);
  code_.reachable = true;
  fn_.pending_return = false;
}

void Compiler::epilogue() {
  fn_.pending_return = false;
  move_to(0);
  define_label(fn_.return_label);
  const std::uint32_t frame = static_cast<std::uint32_t>(fn_.frame_size);
  if (code_.emitting) std::memcpy(vm::ptr(code_.image + fn_.enter_operand), &frame, 4);
  emit(Op::leave, 0, 0, frame);
  emit(Op::ret);
  listing("\n");
  for (int s : fn_.static_locals)
    listing(".lcomm %s, %d\n\n", arena_text(table_.syms[s].name), type_size(table_.syms[s].type));
}

void Compiler::builtin_stub(int symbol, int number) {
  reset_slots();
  const std::string name = function_name(symbol);
  define_label(table_.syms[symbol].value, false);
  if (table_.syms[symbol].is_static) listing("%s:\n", name.c_str());
  else listing(".global %s, @function\n", name.c_str());
  emit(Op::trap, 0, 0, static_cast<std::uint32_t>(number));
  move_to(0);
  emit(Op::ret);
  listing("\n");
}

}  // namespace vorane::compiler::detail
