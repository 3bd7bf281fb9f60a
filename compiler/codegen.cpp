// Code generation: bytes straight into the image (code up from offset 0, data down from the
// end), labels with fixup chains threaded through the operands that refer to them, six
// register slots over r0–r5 with spilling to the VM stack, and the listing.
//
// Invariant: a value waiting on the value stack stays in the same physical register until it
// is popped. A call needs its result in r0; when r0 holds a waiting value the two are
// exchanged for the call and exchanged back after it, so code reached along different paths
// (the arms of ?:, && and ||) always finds waiting values in the same registers.
#include <cstring>
#include <optional>

#include "compiler/internal.h"

namespace vorane::compiler::detail {

void Compiler::check_room(std::uint32_t bytes) {
  const std::uint64_t need = std::uint64_t{code_length_} + data_size_ + bytes;
  if (emitting_ ? need > capacity_ : need > 0xF0000000u) fail(Error::program_area_full);
}

// Encodes the instruction at the end of the code (after the room check); returns it.
vm::Instruction Compiler::place(Op op, int low, int high, std::uint32_t operand) {
  const vm::Instruction ins{op, static_cast<std::uint8_t>(low), static_cast<std::uint8_t>(high), operand};
  std::uint8_t bytes[vm::kMaxInstructionBytes];
  const std::size_t n = vm::encode(ins, bytes);
  check_room(static_cast<std::uint32_t>(n));
  if (emitting_) std::memcpy(vm::ptr(image_ + code_length_), bytes, n);
  code_length_ += static_cast<std::uint32_t>(n);
  return ins;
}

void Compiler::emit(Op op, int low, int high, std::uint32_t operand, const std::string& symbol) {
  const vm::Instruction ins = place(op, low, high, operand);
  if (listing_file_) {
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

// The operand is the instruction's last four bytes.
void Compiler::emit_to_label(Op op, int low, int high, int label, const std::string& name) {
  const std::uint32_t operand_offset =
      code_length_ + static_cast<std::uint32_t>(vm::instruction_length(vm::op_info(static_cast<std::uint8_t>(op))->form)) - 4;
  emit(op, low, high, label_operand(label, operand_offset), name);
}

void Compiler::jump(int label) {
  emit_to_label(Op::jmp, 0, 0, label, label_name(label));
  reachable_ = false;
}

// After a test of a value against zero: "true" is "not equal".
void Compiler::conditional_jump(int label, bool when_true) {
  emit_to_label(when_true ? Op::jne : Op::je, 0, 0, label, label_name(label));
}

void Compiler::reset_slots() {
  for (int i = 0; i < kSlots; ++i) {
    phys_[i] = i;
    in_use_[i] = false;
  }
  slot_a_ = 0;
  slot_b_ = 1;
  in_use_[0] = in_use_[1] = true;
  value_stack_.clear();
}

void Compiler::push_value() {
  for (int s = 0; s < kSlots; ++s) {
    if (!in_use_[s]) {
      value_stack_.push_back(slot_a_);
      slot_a_ = s;
      in_use_[s] = true;
      return;
    }
  }
  emit(Op::push_r, kStackRegister, rA());
  value_stack_.push_back(-1);
}

void Compiler::pop_value() {
  const int top = value_stack_.back();
  value_stack_.pop_back();
  if (top < 0) {
    emit(Op::pop, rB(), kStackRegister);
    return;
  }
  in_use_[slot_b_] = false;
  slot_b_ = top;
}

void Compiler::move_to(int reg) {
  if (rA() == reg) return;
  int s = 0;
  while (phys_[s] != reg) ++s;
  if (in_use_[s]) emit(Op::xchg, reg, rA());
  else emit(Op::movl_rr, reg, rA());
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

// Loads and stores by Access: 32-bit, signed byte, unsigned byte, signed and unsigned halfword.
constexpr Op kGlobalLoad[] = {Op::movl_ra, Op::movsbl_ra, Op::movbl_ra, Op::movswl_ra, Op::movwl_ra};
constexpr Op kLocalLoad[] = {Op::movl_rd, Op::movsbl_rd, Op::movbl_rd, Op::movswl_rd, Op::movwl_rd};
constexpr Op kIndirectLoad[] = {Op::movl_rm, Op::movsbl_rm, Op::movbl_rm, Op::movswl_rm, Op::movwl_rm};
constexpr Op kGlobalStore[] = {Op::movl_ar, Op::movb_ar, Op::movb_ar, Op::movw_ar, Op::movw_ar};
constexpr Op kLocalStore[] = {Op::movl_dr, Op::movb_dr, Op::movb_dr, Op::movw_dr, Op::movw_dr};
constexpr Op kIndirectStore[] = {Op::movl_mr, Op::movb_mr, Op::movb_mr, Op::movw_mr, Op::movw_mr};
// Tests of a variable against zero by Access.
constexpr Op kGlobalZeroTest[] = {Op::zerol_a, Op::zerob_a, Op::zerob_a, Op::zerow_a, Op::zerow_a};
constexpr Op kLocalZeroTest[] = {Op::zerol_d, Op::zerob_d, Op::zerob_d, Op::zerow_d, Op::zerow_d};

// The instruction of a two-operand arithmetic kind; nop for a kind that is not one. Division
// and remainder have no unsigned instructions.
Op operation(Code kind) {
  switch (kind) {
    case kTokStar: case kNUMul: return Op::mul;
    case kTokSlash: case kNUDiv: return Op::div;
    case kTokPercent: case kNUMod: return Op::mod;
    case kTokPlus: return Op::add_rr;
    case kTokMinus: return Op::sub_rr;
    case kTokShr: return Op::sar;
    case kNUShr: return Op::shr;
    case kTokShl: case kNUShl: return Op::shl;
    case kTokAmp: return Op::and_;
    case kTokPipe: return Op::or_;
    case kTokCaret: return Op::xor_;
    case kNFMul: return Op::fmul;
    case kNFDiv: return Op::fdiv;
    case kNFMod: return Op::fmod;
    case kNFAdd: return Op::fadd;
    case kNFSub: return Op::fsub;
    default: return Op::nop;
  }
}

// A comparison subtracts (setting the flags) and jumps on the outcome.
struct Comparison {
  Op subtract, when_true, when_false;
};
std::optional<Comparison> comparison_of(Code kind) {
  switch (kind) {
    case kTokGt: return Comparison{Op::sub_rr, Op::jg, Op::jle};
    case kNUGt: return Comparison{Op::sub_rr, Op::ja, Op::jbe};
    case kNFGt: return Comparison{Op::fsub, Op::jg, Op::jle};
    case kTokGe: return Comparison{Op::sub_rr, Op::jge, Op::jl};
    case kNUGe: return Comparison{Op::sub_rr, Op::jae, Op::jb};
    case kNFGe: return Comparison{Op::fsub, Op::jge, Op::jl};
    case kTokLt: return Comparison{Op::sub_rr, Op::jl, Op::jge};
    case kNULt: return Comparison{Op::sub_rr, Op::jb, Op::jae};
    case kNFLt: return Comparison{Op::fsub, Op::jl, Op::jge};
    case kTokLe: return Comparison{Op::sub_rr, Op::jle, Op::jg};
    case kNULe: return Comparison{Op::sub_rr, Op::jbe, Op::ja};
    case kNFLe: return Comparison{Op::fsub, Op::jle, Op::jg};
    case kTokEq: return Comparison{Op::sub_rr, Op::je, Op::jne};
    case kTokNe: return Comparison{Op::sub_rr, Op::jne, Op::je};
    default: return std::nullopt;
  }
}

// The step instruction of a byte or halfword ++/-- kind.
Op step_operation(Code kind) {
  switch (kind) {
    case kNPostIncB: return Op::postinc_b;
    case kNPreIncB: return Op::preinc_b;
    case kNPostDecB: return Op::postdec_b;
    case kNPreDecB: return Op::predec_b;
    case kNPostIncW: return Op::postinc_w;
    case kNPreIncW: return Op::preinc_w;
    case kNPostDecW: return Op::postdec_w;
    default: return Op::predec_w;
  }
}

}  // namespace

void Compiler::gen_binary(std::int32_t n, Op instruction) {
  gen_value(op(n, 2));
  push_value();
  gen_value(op(n, 1));
  pop_value();
  emit(instruction, rA(), rB());
}

void Compiler::gen_address(std::int32_t storage) {
  switch (K(storage)) {
    case kNGlobal: emit(Op::movl_rs, rA(), rA(), static_cast<std::uint32_t>(op(storage, 1)), arena_text(op(storage, 2))); return;
    case kNLocal: emit(Op::lea, rA(), kFrameRegister, static_cast<std::uint32_t>(op(storage, 1))); return;
    default: gen_value(op(storage, 1)); return;
  }
}

void Compiler::gen_string(std::int32_t n) {
  const int number = string_counter_++;
  listing("_s%d:\n", number);
  const std::uint32_t address = place_string(op(n, 1), static_cast<std::uint32_t>(op(n, 2)));
  emit(Op::movl_rs, rA(), rA(), address, "_s" + std::to_string(number));
}

void Compiler::gen_call(std::int32_t n) {
  std::uint32_t count = 0;
  for (std::int32_t cell = op(n, 2); cell != 0; cell = pool_[cell + 1]) {
    const std::int32_t a = pool_[cell];
    if (is_const(a)) {
      emit(Op::push_i, 0, 0, static_cast<std::uint32_t>(op(a, 1)));
    } else if (K(a) == kNFunc) {
      const int symbol = op(a, 1);
      emit_to_label(Op::movl_rs, rA(), rA(), syms_[symbol].value, function_name(symbol));
      emit(Op::push_r, kStackRegister, rA());
    } else {
      gen_value(a);
      emit(Op::push_r, kStackRegister, rA());
    }
    ++count;
  }
  const std::int32_t callee = op(n, 1);
  if (K(callee) != kNFunc) gen_value(callee);
  // A waiting value in r0 moves out of the way for the call and comes back after it.
  int displaced = -1;
  if (rA() != 0) {
    for (int s = 0; s < kSlots; ++s)
      if (phys_[s] == 0 && in_use_[s] && s != slot_b_) displaced = s;
  }
  move_to(0);
  if (K(callee) == kNFunc) {
    const int symbol = op(callee, 1);
    emit_to_label(Op::call_a, 0, 0, syms_[symbol].value, function_name(symbol));
  } else {
    emit(Op::call_r, 0, 0);
  }
  // Dropping the arguments doubles as the marker of their number.
  if (count > 0) emit(Op::add_ri, kStackRegister, kStackRegister, 4 * count);
  if (displaced >= 0) {
    emit(Op::xchg, phys_[displaced], 0);
    std::swap(phys_[slot_a_], phys_[displaced]);
  }
}

void Compiler::gen_value(std::int32_t n) {
  const Code kind = K(n);
  switch (kind) {
    case kNGlobal: gen_address(n); return;
    case kNGlobalLoad: case kNGlobalLoadS8: case kNGlobalLoadU8: case kNGlobalLoadS16: case kNGlobalLoadU16:
      emit(kGlobalLoad[access_of(kind)], rA(), rA(), static_cast<std::uint32_t>(op(n, 1)), arena_text(op(n, 2)));
      return;
    case kNLocal: gen_address(n); return;
    case kNLocalLoad: case kNLocalLoadS8: case kNLocalLoadU8: case kNLocalLoadS16: case kNLocalLoadU16:
      emit(kLocalLoad[access_of(kind)], rA(), kFrameRegister, static_cast<std::uint32_t>(op(n, 1)));
      return;
    case kNConst: emit(Op::movl_ri, rA(), rA(), static_cast<std::uint32_t>(op(n, 1))); return;
    case kNFunc: {
      const int symbol = op(n, 1);
      emit_to_label(Op::movl_rs, rA(), rA(), syms_[symbol].value, function_name(symbol));
      return;
    }
    case kNDeref: case kNAddr: gen_value(op(n, 1)); return;
    case kNLoad: case kNLoadS8: case kNLoadU8: case kNLoadS16: case kNLoadU16:
      gen_value(op(n, 1));
      emit(kIndirectLoad[access_of(kind)], rA(), rA());
      return;
    case kNNeg: gen_value(op(n, 1)); emit(Op::neg, rA(), rA()); return;
    case kNBitNot: gen_value(op(n, 1)); emit(Op::not_, rA(), rA()); return;
    case kNFNeg: gen_value(op(n, 1)); emit(Op::fneg, rA(), rA()); return;
    case kNLogNot: gen_value(op(n, 1)); emit(Op::set, rA(), rA()); return;
    case kNFtoI: gen_value(op(n, 1)); emit(Op::ftoi, rA(), rA()); return;
    case kNItoF: gen_value(op(n, 1)); emit(Op::itof, rA(), rA()); return;
    case kNPostOp: case kNPreOp:
      gen_address(op(n, 1));
      emit(kind == kNPostOp ? Op::postop : Op::preop, rA(), rA(), static_cast<std::uint32_t>(op(n, 2)));
      return;
    case kNPostIncB: case kNPreIncB: case kNPostDecB: case kNPreDecB:
    case kNPostIncW: case kNPreIncW: case kNPostDecW: case kNPreDecW:
      gen_address(op(n, 1));
      emit(step_operation(kind), rA(), rA());
      return;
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
    case kNAssign: case kNAssignS8: case kNAssignU8: case kNAssignS16: case kNAssignU16: {
      const Access w = access_of(kind);
      const std::int32_t storage = op(n, 1);
      gen_value(op(n, 2));
      if (K(storage) == kNGlobal) {
        emit(kGlobalStore[w], rA(), rA(), static_cast<std::uint32_t>(op(storage, 1)), arena_text(op(storage, 2)));
      } else if (K(storage) == kNLocal) {
        emit(kLocalStore[w], kFrameRegister, rA(), static_cast<std::uint32_t>(op(storage, 1)));
      } else {
        push_value();
        gen_value(op(storage, 1));
        pop_value();
        emit(kIndirectStore[w], rA(), rB());
        swap_ab();
      }
      return;
    }
    case kNCompound: case kNCompoundS8: case kNCompoundU8: case kNCompoundS16: case kNCompoundU16: {
      const Access w = access_of(kind);
      const std::int32_t storage = op(n, 1);
      gen_value(op(n, 2));
      push_value();
      gen_address(storage);
      pop_value();
      emit(kIndirectLoad[w], rA(), rA());
      emit(operation(static_cast<Code>(op(n, 3))), rA(), rB());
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
  if (const Op o = operation(kind); o != Op::nop) {
    gen_binary(n, o);
    return;
  }
  // Comparisons, && and ||: 0 or 1 through a branch.
  const int yes = new_label(), end = new_label();
  gen_branch(n, true, yes);
  emit(Op::movl_ri, rA(), rA(), 0);
  jump(end);
  define_label(yes);
  emit(Op::movl_ri, rA(), rA(), 1);
  define_label(end);
}

void Compiler::gen_branch(std::int32_t n, bool sense, int label) {
  const Code kind = K(n);
  switch (kind) {
    case kNGlobalLoad: case kNGlobalLoadS8: case kNGlobalLoadU8: case kNGlobalLoadS16: case kNGlobalLoadU16:
      emit(kGlobalZeroTest[access_of(kind)], 0, 0, static_cast<std::uint32_t>(op(n, 1)), arena_text(op(n, 2)));
      conditional_jump(label, sense);
      return;
    case kNLocalLoad: case kNLocalLoadS8: case kNLocalLoadU8: case kNLocalLoadS16: case kNLocalLoadU16:
      emit(kLocalZeroTest[access_of(kind)], 0, 0, static_cast<std::uint32_t>(op(n, 1)));
      conditional_jump(label, sense);
      return;
    case kNConst:
      if ((op(n, 1) != 0) == sense) jump(label);
      return;
    case kNLogNot:
      gen_branch(op(n, 1), !sense, label);
      return;
    case kTokAndAnd:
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
    case kTokOrOr:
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
  if (const std::optional<Comparison> c = comparison_of(kind)) {
    gen_binary(n, c->subtract);
    emit_to_label(sense ? c->when_true : c->when_false, 0, 0, label, label_name(label));
    return;
  }
  gen_value(n);
  emit(Op::cmp_ri, rA(), rA(), 0);
  conditional_jump(label, sense);
}

void Compiler::prologue(int symbol) {
  reset_slots();
  const std::string name = function_name(symbol);
  define_label(syms_[symbol].value, false);
  if (syms_[symbol].is_static) listing("%s:\n", name.c_str());
  else listing(".global %s, @function\n", name.c_str());
  enter_operand_ = code_length_ + 1;
  emit(Op::enter, 0, 0, 0);
  reachable_ = true;
  pending_return_ = false;
}

void Compiler::epilogue() {
  pending_return_ = false;
  move_to(0);
  define_label(return_label_);
  const std::uint32_t frame = static_cast<std::uint32_t>(frame_size_);
  if (emitting_) std::memcpy(vm::ptr(image_ + enter_operand_), &frame, 4);
  emit(Op::leave, 0, 0, frame);
  emit(Op::ret);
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
  emit(Op::trap, 0, 0, static_cast<std::uint32_t>(number));
  move_to(0);
  emit(Op::ret);
  listing("\n");
}

}  // namespace vorane::compiler::detail
