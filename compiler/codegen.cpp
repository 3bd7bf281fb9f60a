// Code generation: bytes straight into the image (code up from offset 0, data down from the
// end), labels with fixup chains threaded through the operands that refer to them, six
// register slots over r0–r5 with spilling to the VM stack, and the listing.
//
// Invariant: a value waiting on the value stack stays in the same physical register until it
// is popped. A call needs its result in r0; when r0 holds a waiting value the two are
// exchanged for the call and exchanged back after it, so code reached along different paths
// (the arms of ?:, && and ||) always finds waiting values in the same registers.
#include <cstring>

#include "compiler/internal.h"

namespace vorane::compiler::detail {

void Compiler::check_room(std::uint32_t bytes) {
  const std::uint64_t need = std::uint64_t{code_length_} + data_size_ + bytes;
  if (emitting_ ? need > capacity_ : need > 0xF0000000u) fail(Error::program_area_full);
}

// Encodes the instruction at the end of the code (after the room check); returns it.
vm::Instruction Compiler::place(std::uint8_t opcode, int low, int high, std::uint32_t operand) {
  const vm::Instruction ins{static_cast<vm::Op>(opcode), static_cast<std::uint8_t>(low), static_cast<std::uint8_t>(high), operand};
  std::uint8_t bytes[vm::kMaxInstructionBytes];
  const std::size_t n = vm::encode(ins, bytes);
  check_room(static_cast<std::uint32_t>(n));
  if (emitting_) std::memcpy(vm::ptr(image_ + code_length_), bytes, n);
  code_length_ += static_cast<std::uint32_t>(n);
  return ins;
}

void Compiler::emit(std::uint8_t opcode, int low, int high, std::uint32_t operand, const std::string& symbol) {
  const vm::Instruction ins = place(opcode, low, high, operand);
  if (listing_file_) {
    if (symbol.empty()) listing_text(vm::listing_line(ins));
    else listing_text(vm::listing_line(ins, [&](std::uint32_t) { return symbol; }));
  }
}

void Compiler::emit_listed(std::uint8_t opcode, int low, int high, std::uint32_t operand, const std::string& text) {
  place(opcode, low, high, operand);
  listing_text(text);
}

std::uint32_t Compiler::place_data(std::uint32_t size) {
  check_room(size);
  data_size_ += size;
  return image_ + capacity_ - data_size_;
}

void Compiler::write_bytes(std::uint32_t address, const void* data, std::uint32_t size) {
  if (emitting_) vm::write_bytes(address, data, size);
}

std::uint32_t Compiler::place_string(std::int32_t text, std::uint32_t length) {
  if (listing_file_) {
    std::string line = "\t.ascii \"";
    for (std::uint32_t i = 0; i + 1 < length; ++i) {
      const unsigned char c = static_cast<unsigned char>(arena_[static_cast<std::size_t>(text) + i]);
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
  if (label_count_ >= kLabels) fail(Error::internal);
  labels_[static_cast<std::size_t>(label_count_)].allocated = true;
  return label_count_++;
}

void Compiler::define_label(int label, bool listed) {
  if (label <= 0 || label >= label_count_) fail(Error::internal);
  Label& l = labels_[static_cast<std::size_t>(label)];
  if (l.defined) fail(Error::internal);
  const std::uint32_t address = code_address();
  if (emitting_) {
    for (std::uint32_t offset = l.word; offset != 0;) {
      std::uint32_t next;
      std::memcpy(&next, vm::ptr(image_ + offset), 4);
      std::memcpy(vm::ptr(image_ + offset), &address, 4);
      offset = next;
    }
  }
  l.defined = true;
  l.word = address;
  reachable_ = true;
  if (listed) listing("_%d:\n", label);
}

std::uint32_t Compiler::label_operand(int label, std::uint32_t operand_offset) {
  if (label <= 0 || label >= label_count_) fail(Error::internal);
  Label& l = labels_[static_cast<std::size_t>(label)];
  if (l.defined) return l.word;
  const std::uint32_t previous = l.word;
  l.word = operand_offset;
  return previous;
}

void Compiler::jump(int label) {
  emit(73, 0, 0, label_operand(label, code_length_ + 1), label_name(label));
  reachable_ = false;
}

void Compiler::conditional_jump(int label, bool when_true) {
  emit(when_true ? 75 : 74, 0, 0, label_operand(label, code_length_ + 1), label_name(label));
}

void Compiler::reset_slots() {
  for (int i = 0; i < 6; ++i) {
    phys_[i] = i;
    in_use_[i] = false;
  }
  slot_a_ = 0;
  slot_b_ = 1;
  in_use_[0] = in_use_[1] = true;
  value_stack_.clear();
}

void Compiler::push_value() {
  for (int s = 0; s < 6; ++s) {
    if (!in_use_[s]) {
      value_stack_.push_back(slot_a_);
      slot_a_ = s;
      in_use_[s] = true;
      return;
    }
  }
  emit(31, 7, rA());
  value_stack_.push_back(-1);
}

void Compiler::pop_value() {
  const int top = value_stack_.back();
  value_stack_.pop_back();
  if (top < 0) {
    emit(33, rB(), 7);
    return;
  }
  in_use_[slot_b_] = false;
  slot_b_ = top;
}

void Compiler::move_to(int reg) {
  if (rA() == reg) return;
  int s = 0;
  while (phys_[s] != reg) ++s;
  if (in_use_[s]) emit(2, reg, rA());
  else emit(3, reg, rA());
  std::swap(phys_[slot_a_], phys_[s]);
}

void Compiler::compile_expression(std::int32_t n) {
  reset_slots();
  gen_value(n);
  result_reg_ = rA();
}

void Compiler::compile_condition(std::int32_t n, bool sense, int label) {
  reset_slots();
  gen_branch(n, sense, label);
}

namespace {

constexpr std::uint8_t kGlobalLoad[5] = {10, 7, 6, 9, 8};   // 32-bit, char, uchar, short, ushort
constexpr std::uint8_t kLocalLoad[5] = {16, 13, 12, 15, 14};
constexpr std::uint8_t kIndirectLoad[5] = {21, 18, 17, 20, 19};
constexpr std::uint8_t kGlobalStore[5] = {24, 22, 22, 23, 23};
constexpr std::uint8_t kLocalStore[5] = {27, 25, 25, 26, 26};
constexpr std::uint8_t kIndirectStore[5] = {30, 28, 28, 29, 29};

// The instruction of a two-operand node kind, 0 for none.
std::uint8_t operation(std::int32_t kind) {
  switch (kind) {
    case 37: case 38: return 62;
    case 39: case 40: return 63;
    case 41: case 42: return 64;
    case 43: return 58;
    case 44: return 60;
    case 45: return 67;
    case 46: return 66;
    case 47: case 48: return 65;
    case 63: return 70;
    case 64: return 71;
    case 65: return 72;
    case 92: return 88;
    case 93: return 89;
    case 94: return 90;
    case 95: return 86;
    case 96: return 87;
    default: return 0;
  }
}

// Conditional jumps of the comparisons 49–62: {when true, when false}.
void comparison_jumps(std::int32_t kind, std::uint8_t& when_true, std::uint8_t& when_false) {
  switch (kind) {
    case 49: case 51: when_true = 76; when_false = 79; return;
    case 50: when_true = 80; when_false = 83; return;
    case 52: case 54: when_true = 77; when_false = 78; return;
    case 53: when_true = 81; when_false = 82; return;
    case 55: case 57: when_true = 78; when_false = 77; return;
    case 56: when_true = 82; when_false = 81; return;
    case 58: case 60: when_true = 79; when_false = 76; return;
    case 59: when_true = 83; when_false = 80; return;
    case 61: when_true = 74; when_false = 75; return;
    default: when_true = 75; when_false = 74; return;
  }
}

}  // namespace

void Compiler::gen_binary(std::int32_t n, std::uint8_t opcode) {
  gen_value(op(n, 2));
  push_value();
  gen_value(op(n, 1));
  pop_value();
  emit(opcode, rA(), rB());
}

void Compiler::gen_address(std::int32_t storage) {
  switch (K(storage)) {
    case kNGlobal: emit(5, rA(), rA(), static_cast<std::uint32_t>(op(storage, 1)), arena_text(op(storage, 2))); return;
    case kNLocal: emit(11, rA(), 6, static_cast<std::uint32_t>(op(storage, 1))); return;
    default: gen_value(op(storage, 1)); return;
  }
}

void Compiler::gen_string(std::int32_t n) {
  const int number = string_counter_++;
  listing("_s%d:\n", number);
  const std::uint32_t address = place_string(op(n, 1), static_cast<std::uint32_t>(op(n, 2)));
  emit(5, rA(), rA(), address, "_s" + std::to_string(number));
}

void Compiler::gen_call(std::int32_t n) {
  std::uint32_t count = 0;
  for (std::int32_t cell = op(n, 2); cell != 0; cell = pool_[cell + 1]) {
    const std::int32_t a = pool_[cell];
    if (is_const(a)) {
      emit(32, 0, 0, static_cast<std::uint32_t>(op(a, 1)));
    } else if (K(a) == kNFunc) {
      const int symbol = op(a, 1);
      emit(5, rA(), rA(), label_operand(syms_[symbol].value, code_length_ + 2), function_name(symbol));
      emit(31, 7, rA());
    } else {
      gen_value(a);
      emit(31, 7, rA());
    }
    ++count;
  }
  const std::int32_t callee = op(n, 1);
  if (K(callee) != kNFunc) gen_value(callee);
  // A waiting value in r0 moves out of the way for the call and comes back after it.
  int displaced = -1;
  if (rA() != 0) {
    for (int s = 0; s < 6; ++s)
      if (phys_[s] == 0 && in_use_[s] && s != slot_b_) displaced = s;
  }
  move_to(0);
  if (K(callee) == kNFunc) {
    const int symbol = op(callee, 1);
    emit(36, 0, 0, label_operand(syms_[symbol].value, code_length_ + 1), function_name(symbol));
  } else {
    emit(37, 0, 0);
  }
  if (count > 0) emit(59, 7, 7, 4 * count);
  if (displaced >= 0) {
    emit(2, phys_[displaced], 0);
    std::swap(phys_[slot_a_], phys_[displaced]);
  }
}

void Compiler::gen_value(std::int32_t n) {
  const std::int32_t kind = K(n);
  switch (kind) {
    case kNGlobal: gen_address(n); return;
    case 2: case 3: case 4: case 5: case 6:
      emit(kGlobalLoad[kind - 2], rA(), rA(), static_cast<std::uint32_t>(op(n, 1)), arena_text(op(n, 2)));
      return;
    case kNLocal: gen_address(n); return;
    case 8: case 9: case 10: case 11: case 12:
      emit(kLocalLoad[kind - 8], rA(), 6, static_cast<std::uint32_t>(op(n, 1)));
      return;
    case kNConst: emit(4, rA(), rA(), static_cast<std::uint32_t>(op(n, 1))); return;
    case kNFunc: {
      const int symbol = op(n, 1);
      emit(5, rA(), rA(), label_operand(syms_[symbol].value, code_length_ + 2), function_name(symbol));
      return;
    }
    case kNDeref: case kNAddr: gen_value(op(n, 1)); return;
    case 16: case 17: case 18: case 19: case 20:
      gen_value(op(n, 1));
      emit(kIndirectLoad[kind - 16], rA(), rA());
      return;
    case kNNeg: gen_value(op(n, 1)); emit(68, rA(), rA()); return;
    case kNBitNot: gen_value(op(n, 1)); emit(69, rA(), rA()); return;
    case kNFNeg: gen_value(op(n, 1)); emit(91, rA(), rA()); return;
    case kNLogNot: gen_value(op(n, 1)); emit(57, rA(), rA()); return;
    case kNFtoI: gen_value(op(n, 1)); emit(84, rA(), rA()); return;
    case kNItoF: gen_value(op(n, 1)); emit(85, rA(), rA()); return;
    case kNPostOp: case kNPreOp:
      gen_address(op(n, 1));
      emit(kind == kNPostOp ? 40 : 39, rA(), rA(), static_cast<std::uint32_t>(op(n, 2)));
      return;
    case 29: case 30: case 31: case 32: case 33: case 34: case 35: case 36: {
      static constexpr std::uint8_t kStep[8] = {42, 41, 44, 43, 46, 45, 48, 47};
      gen_address(op(n, 1));
      emit(kStep[kind - 29], rA(), rA());
      return;
    }
    case kNCond: {
      const int other = new_label(), end = new_label();
      gen_branch(op(n, 1), false, other);
      gen_value(op(n, 2));
      const int reg = rA();
      jump(end);
      define_label(other);
      gen_value(op(n, 3));
      move_to(reg);
      define_label(end);
      return;
    }
    case 69: case 70: case 71: case 72: case 73: {
      const int w = kind - 69;
      const std::int32_t storage = op(n, 1);
      gen_value(op(n, 2));
      if (K(storage) == kNGlobal) {
        emit(kGlobalStore[w], rA(), rA(), static_cast<std::uint32_t>(op(storage, 1)), arena_text(op(storage, 2)));
      } else if (K(storage) == kNLocal) {
        emit(kLocalStore[w], 6, rA(), static_cast<std::uint32_t>(op(storage, 1)));
      } else {
        push_value();
        gen_value(op(storage, 1));
        pop_value();
        emit(kIndirectStore[w], rA(), rB());
        swap_ab();
      }
      return;
    }
    case 74: case 75: case 76: case 77: case 78: {
      const int w = kind - 74;
      const std::int32_t storage = op(n, 1);
      gen_value(op(n, 2));
      push_value();
      gen_address(storage);
      pop_value();
      emit(kIndirectLoad[w], rA(), rA());
      emit(operation(op(n, 3)), rA(), rB());
      push_value();
      gen_address(storage);
      pop_value();
      emit(kIndirectStore[w], rA(), rB());
      swap_ab();
      return;
    }
    case kNComma: gen_value(op(n, 1)); gen_value(op(n, 2)); return;
    case kNString: gen_string(n); return;
    case kNCall: gen_call(n); return;
    default: break;
  }
  if (const std::uint8_t o = operation(kind)) {
    gen_binary(n, o);
    return;
  }
  // Comparisons, && and ||: 0 or 1 through a branch.
  const int yes = new_label(), end = new_label();
  gen_branch(n, true, yes);
  emit(4, rA(), rA(), 0);
  jump(end);
  define_label(yes);
  emit(4, rA(), rA(), 1);
  define_label(end);
}

void Compiler::gen_branch(std::int32_t n, bool sense, int label) {
  const std::int32_t kind = K(n);
  switch (kind) {
    case 2: case 3: case 4: case 5: case 6: {
      const std::uint8_t test = kind == 2 ? 51 : kind <= 4 ? 49 : 50;
      emit(test, 0, 0, static_cast<std::uint32_t>(op(n, 1)), arena_text(op(n, 2)));
      conditional_jump(label, sense);
      return;
    }
    case 8: case 9: case 10: case 11: case 12: {
      const std::uint8_t test = kind == 8 ? 54 : kind <= 10 ? 52 : 53;
      emit(test, 0, 0, static_cast<std::uint32_t>(op(n, 1)));
      conditional_jump(label, sense);
      return;
    }
    case kNConst:
      if ((op(n, 1) != 0) == sense) jump(label);
      return;
    case kNLogNot:
      gen_branch(op(n, 1), !sense, label);
      return;
    case 66:
      if (sense) {
        const int skip = new_label();
        gen_branch(op(n, 1), false, skip);
        gen_branch(op(n, 2), true, label);
        define_label(skip);
      } else {
        gen_branch(op(n, 1), false, label);
        gen_branch(op(n, 2), false, label);
      }
      return;
    case 67:
      if (sense) {
        gen_branch(op(n, 1), true, label);
        gen_branch(op(n, 2), true, label);
      } else {
        const int skip = new_label();
        gen_branch(op(n, 1), true, skip);
        gen_branch(op(n, 2), false, label);
        define_label(skip);
      }
      return;
    default:
      break;
  }
  if (kind >= 49 && kind <= 62) {
    const bool is_float = kind == 51 || kind == 54 || kind == 57 || kind == 60;
    gen_binary(n, is_float ? 87 : 60);
    std::uint8_t when_true, when_false;
    comparison_jumps(kind, when_true, when_false);
    emit(sense ? when_true : when_false, 0, 0, label_operand(label, code_length_ + 1), label_name(label));
    return;
  }
  gen_value(n);
  emit(56, rA(), rA(), 0);
  conditional_jump(label, sense);
}

void Compiler::prologue(int symbol) {
  reset_slots();
  const std::string name = function_name(symbol);
  define_label(syms_[symbol].value, false);
  if (syms_[symbol].is_static) listing("%s:\n", name.c_str());
  else listing(".global %s, @function\n", name.c_str());
  enter_operand_ = code_length_ + 1;
  emit(34, 0, 0, 0);
  reachable_ = true;
  pending_return_ = false;
}

void Compiler::epilogue() {
  pending_return_ = false;
  move_to(0);
  define_label(return_label_);
  const std::uint32_t frame = static_cast<std::uint32_t>(frame_size_);
  if (emitting_) std::memcpy(vm::ptr(image_ + enter_operand_), &frame, 4);
  emit(35, 0, 0, frame);
  emit(38);
  listing("\n");
  for (int s : static_locals_)
    listing(".lcomm %s, %d\n\n", arena_text(syms_[s].name), type_size(syms_[s].type));
}

void Compiler::builtin_stub(int symbol, int number) {
  reset_slots();
  const std::string name = function_name(symbol);
  define_label(syms_[symbol].value, false);
  if (syms_[symbol].is_static) listing("%s:\n", name.c_str());
  else listing(".global %s, @function\n", name.c_str());
  emit(1, 0, 0, static_cast<std::uint32_t>(number));
  move_to(0);
  emit(38);
  listing("\n");
}

}  // namespace vorane::compiler::detail
