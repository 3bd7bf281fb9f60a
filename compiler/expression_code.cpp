// Code of expression trees: gen_value leaves a tree's value in the accumulator slot,
// gen_branch jumps on a condition without making its value; a binary node computes its right
// operand first and keeps it waiting while the left one is computed (codegen.cpp holds the
// slots and the rule for waiting values).
#include <optional>

#include "compiler/internal.h"

namespace vorane::compiler::detail {

namespace {

// Loads and stores by Access: 32-bit, signed byte, unsigned byte, signed and unsigned halfword.
constexpr Op kGlobalLoad[] = {Op::movl_ra, Op::movsbl_ra, Op::movbl_ra, Op::movswl_ra, Op::movwl_ra};
constexpr Op kLocalLoad[] = {Op::movl_rd, Op::movsbl_rd, Op::movbl_rd, Op::movswl_rd, Op::movwl_rd};
constexpr Op kIndirectLoad[] = {Op::movl_rm, Op::movsbl_rm, Op::movbl_rm, Op::movswl_rm, Op::movwl_rm};
// Stores have no signed forms, because a byte or halfword store writes the same bits either way.
// Each narrow store therefore appears twice in the table.
constexpr Op kGlobalStore[] = {Op::movl_ar, Op::movb_ar, Op::movb_ar, Op::movw_ar, Op::movw_ar};
constexpr Op kLocalStore[] = {Op::movl_dr, Op::movb_dr, Op::movb_dr, Op::movw_dr, Op::movw_dr};
constexpr Op kIndirectStore[] = {Op::movl_mr, Op::movb_mr, Op::movb_mr, Op::movw_mr, Op::movw_mr};
// Tests of a variable against zero by Access.
constexpr Op kGlobalZeroTest[] = {Op::zerol_a, Op::zerob_a, Op::zerob_a, Op::zerow_a, Op::zerow_a};
constexpr Op kLocalZeroTest[] = {Op::zerol_d, Op::zerob_d, Op::zerob_d, Op::zerow_d, Op::zerow_d};

// The instruction of a two-operand arithmetic kind; nop for a kind that is not one. Division
// and remainder have no unsigned instructions.
Op operation(Code kind) {
  // kTokShr maps to the arithmetic shift sar, while the unsigned kNUShr maps to shr. Both
  // left-shift kinds share shl.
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
  // The float kinds subtract with fsub and then use the signed jumps. The unsigned kinds use the
  // above/below jumps. when_false is the opposite test, used when the branch is taken on a false
  // condition.
  Op subtract, when_true, when_false;
};
// Equality and inequality have no unsigned or float rows, so every == and != subtracts with
// sub_rr.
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
  // kNPreDecW, and any kind not listed, falls to the default predec_w.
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

// The slots are reset so that no value is waiting when the tree starts. The register holding the
// final value is then recorded.
void Compiler::compile_expression(std::int32_t n) {
  reset_slots();
  gen_value(n);
  regs_.result_reg = rA();
}

// The condition is generated without making its value. The code jumps to label when the
// condition's truth equals sense.
void Compiler::compile_condition(std::int32_t n, bool sense, int label) {
  reset_slots();
  gen_branch(n, sense, label);
}

// The right operand is computed first and waits while the left one goes into A. It is then popped
// into B, and the instruction combines A with B. For a - b, b is computed first, then a, then
// sub_rr A,B leaves a-b in A.
void Compiler::gen_binary(std::int32_t n, Op instruction) {
  gen_value(op(n, 2));
  push_value();
  gen_value(op(n, 1));
  pop_value();
  emit(instruction, rA(), rB());
}

// For a global, its address is loaded by name. For a local, the frame register plus the offset is
// taken with lea. For any other storage node, the address is the value of its first operand.
void Compiler::gen_address(std::int32_t storage) {
  switch (K(storage)) {
    case kNGlobal: emit(Op::movl_rs, rA(), rA(), static_cast<std::uint32_t>(op(storage, 1)), arena_text(op(storage, 2))); return;
    case kNLocal: emit(Op::lea, rA(), kFrameRegister, static_cast<std::uint32_t>(op(storage, 1))); return;
    default: gen_value(op(storage, 1)); return;
  }
}

// Strings are numbered _s0, _s1, ... in order of use. The label is listed before place_string
// writes the text, then the address of the text is loaded into A.
void Compiler::gen_string(std::int32_t n) {
  const int number = code_.string_counter++;
  listing("_s%d:\n", number);
  const std::uint32_t address = place_string(op(n, 1), static_cast<std::uint32_t>(op(n, 2)));
  emit(Op::movl_rs, rA(), rA(), address, "_s" + std::to_string(number));
}

// The argument list is built by postfix with each new argument prepended, so it is walked from the
// last argument to the first. For f(a, b), b is pushed first and a ends up nearest the top of the
// stack. Constants are pushed directly, and a named function's address is loaded and then pushed.
void Compiler::gen_call(std::int32_t n) {
  std::uint32_t count = 0;
  for (std::int32_t cell = op(n, 2); cell != 0; cell = pool_[cell + 1]) {
    const std::int32_t a = pool_[cell];
    if (is_const(a)) {
      emit(Op::push_i, 0, 0, static_cast<std::uint32_t>(op(a, 1)));
    } else if (K(a) == kNFunc) {
      const int symbol = op(a, 1);
      emit_to_label(Op::movl_rs, rA(), rA(), table_.syms[symbol].value, function_name(symbol));
      emit(Op::push_r, kStackRegister, rA());
    } else {
      gen_value(a);
      emit(Op::push_r, kStackRegister, rA());
    }
    ++count;
  }
  const std::int32_t callee = op(n, 1);
  // A named function is called through its label. Any other callee is computed into A so that
  // call_r can use it.
  if (K(callee) != kNFunc) gen_value(callee);
  // A waiting value in r0 moves out of the way for the call and comes back after it.
  int displaced = -1;
  // If A is not physical register 0, the waiting slot other than B that currently sits in register
  // 0 is found. That slot's register and r0 are exchanged after the call, and the slot map is
  // swapped to match.
  if (rA() != 0) {
    for (int s = 0; s < kSlots; ++s)
      if (regs_.phys[s] == 0 && regs_.in_use[s] && s != regs_.slot_b) displaced = s;
  }
  // Moves A's value into register 0, where call_r takes it.
  move_to(0);
  if (K(callee) == kNFunc) {
    const int symbol = op(callee, 1);
    emit_to_label(Op::call_a, 0, 0, table_.syms[symbol].value, function_name(symbol));
  } else {
    emit(Op::call_r, 0, 0);
  }
  // Dropping the arguments doubles as the marker of their number.
  if (count > 0) emit(Op::add_ri, kStackRegister, kStackRegister, 4 * count);
  if (displaced >= 0) {
    emit(Op::xchg, regs_.phys[displaced], 0);
    std::swap(regs_.phys[regs_.slot_a], regs_.phys[displaced]);
  }
}

// Leaves the tree's value in slot A. Every case that computes sub-trees ends with its result in A.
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
      emit_to_label(Op::movl_rs, rA(), rA(), table_.syms[symbol].value, function_name(symbol));
      return;
    }
    // A dereference or address node's value is its operand's value, since that operand already is
    // the address.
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
    // Operand 2 is the signed step set by increment. For example, -4 decrements a pointer to
    // 4-byte elements.
    case kNPostOp: case kNPreOp:
      gen_address(op(n, 1));
      emit(kind == kNPostOp ? Op::postop : Op::preop, rA(), rA(), static_cast<std::uint32_t>(op(n, 2)));
      return;
    case kNPostIncB: case kNPreIncB: case kNPostDecB: case kNPreDecB:
    case kNPostIncW: case kNPreIncW: case kNPostDecW: case kNPreDecW:
      gen_address(op(n, 1));
      emit(step_operation(kind), rA(), rA());
      return;
    // If the condition is false, the code jumps to the second arm. The first arm's register is
    // remembered, and the second arm's value is moved into it, so both paths leave the result in
    // one register.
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
    // The value is computed first. Globals and locals are stored directly. Any other storage keeps
    // the value waiting while its pointer is computed; after the store through A, swap_ab puts the
    // stored value back in A as the assignment's result.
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
    // The right operand waits while the address is computed and its old value is loaded. The
    // operation leaves the new value in A, which waits while the address is computed a second time
    // for the store. For x += 3 on a local: 3 waits, lea x, load, add, lea x again, store, and A
    // holds x+3.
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
    // The left value is overwritten by the right one, so the comma expression yields the right
    // value.
    case kNComma: gen_value(op(n, 1)); gen_value(op(n, 2)); return;
    case kNString: gen_string(n); return;
    case kNCall: gen_call(n); return;
    default: break;
  }
  // All arithmetic kinds, including the unsigned and float variants, go through gen_binary.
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

// When the condition's truth equals sense, the code jumps to label; otherwise it falls through.
void Compiler::gen_branch(std::int32_t n, bool sense, int label) {
  const Code kind = K(n);
  switch (kind) {
    // A variable is tested against zero in memory without being loaded into a slot.
    case kNGlobalLoad: case kNGlobalLoadS8: case kNGlobalLoadU8: case kNGlobalLoadS16: case kNGlobalLoadU16:
      emit(kGlobalZeroTest[access_of(kind)], 0, 0, static_cast<std::uint32_t>(op(n, 1)), arena_text(op(n, 2)));
      conditional_jump(label, sense);
      return;
    case kNLocalLoad: case kNLocalLoadS8: case kNLocalLoadU8: case kNLocalLoadS16: case kNLocalLoadU16:
      emit(kLocalZeroTest[access_of(kind)], 0, 0, static_cast<std::uint32_t>(op(n, 1)));
      conditional_jump(label, sense);
      return;
    // A constant condition becomes either a jump with no test or no code at all.
    case kNConst:
      if ((op(n, 1) != 0) == sense) jump(label);
      return;
    case kNLogNot:
      gen_branch(op(n, 1), !sense, label);
      return;
    // With sense true, a false first operand skips past the test of the second, and a true second
    // operand jumps. With sense false, either false operand jumps.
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
    // This mirrors &&: with sense true, either true operand jumps. With sense false, a true first
    // operand skips the test of the second.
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
  // The subtraction only sets the flags, and its difference is not used. The jump then tests the
  // outcome.
  if (const std::optional<Comparison> c = comparison_of(kind)) {
    gen_binary(n, c->subtract);
    emit_to_label(sense ? c->when_true : c->when_false, 0, 0, label, label_name(label));
    return;
  }
  // Any other value is computed and compared with 0.
  gen_value(n);
  emit(Op::cmp_ri, rA(), rA(), 0);
  conditional_jump(label, sense);
}

}  // namespace vorane::compiler::detail
