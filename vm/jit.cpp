// The translator: script code turned into x86-64, a region at a time, run with the
// interpreter's exact slices, state and errors.
//
// Invariants:
//  - Script r0–r7 live in r8d–r15d, the script space base in rbx, the slice budget in ebp and
//    the thread's frame (MachineState, flags, noted access, tables) at rdi; rsi holds the
//    code line map. rax, rcx, rdx and xmm0/xmm1 are scratch.
//  - A region is a run of instructions from an entry pc, split into budget blocks at every
//    place control can arrive other than by falling through. A block entry subtracts the
//    block's instruction count from the budget at once; a conditional jump
//    that leaves the block early gives the unexecuted rest back. When the budget cannot cover
//    the block, the rest of the slice goes to the interpreter, so a slice switches between the
//    same two instructions as the interpreter's.
//  - Whatever the translated code does not handle itself goes to the interpreter with the
//    state before the instruction: runtime errors, the context's end, a store onto translated
//    code, a 24-byte frame save or restore that would leave accessible memory, bytes that do
//    not decode or cannot be read. The interpreter then finishes the slice, so the reference
//    decides every unusual case.
//  - The context record is written only where the interpreter writes it (a trap, the slice's
//    end), so a memory fault leaves the same record behind. Accesses the interpreter notes
//    for a fault's position are noted at the same instructions, with the same value.
//  - Code memory is W^X: a region is written while its pages are read-write and flipped to
//    read-execute before it runs. Script bytes are only ever read, never executed.
//  - Translations belong to one VM thread; a store onto a translated line (either engine),
//    a freed block or bytes copied in by the host bump an epoch that makes every thread drop
//    its translations before its next slice.
#include "vm/engine.h"

#if defined(__x86_64__)

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <xbyak/xbyak.h>

namespace vorane::vm::detail {
namespace {

// The thread's frame: machine state first (the interpreter can be seeded from it), then
// what the translated code reads by offset from rdi.
struct Frame {
  MachineState m;             // 0
  std::int32_t budget;        // 48
  std::uint32_t noted;        // 52: end of the last instruction with a noted access, 0: none
  std::byte* space;           // 56
  std::uint8_t* lines;        // 64
  void* table;                // 72
  Context* ctx;               // 80
  std::uint32_t epoch;        // the code epoch the thread's translations belong to
};
constexpr int kR = 0, kEqual = 32, kLess = 33, kBelow = 34, kPc = 36, kStackBase = 40, kStackSize = 44,
              kBudget = 48, kNoted = 52, kSpace = 56, kLines = 64, kTable = 72;
static_assert(offsetof(Frame, m.equal) == kEqual && offsetof(Frame, m.pc) == kPc &&
              offsetof(Frame, m.stack_size) == kStackSize && offsetof(Frame, budget) == kBudget &&
              offsetof(Frame, noted) == kNoted && offsetof(Frame, space) == kSpace && offsetof(Frame, lines) == kLines &&
              offsetof(Frame, table) == kTable);

// Why translated code returned to C++.
enum Exit : int {
  kExitMiss = 1,       // no translation for frame.pc yet
  kExitInterpret = 2,  // the interpreter runs the rest of the slice from frame.m, frame.budget
  kExitEnd = 3,        // budget spent or halt-all: the slice ends, the state goes to the record
  kExitYield = 4,      // a trap ended the slice; the record already says everything
};

// Entry pc → host code, direct-mapped. An empty entry leads to the miss stub, whatever key.
struct Entry {
  std::uint32_t pc;
  std::uint32_t unused;
  const void* code;
};
constexpr std::uint32_t kTableEntries = 1u << 16;

constexpr std::size_t kCodeBytes = std::size_t{32} << 20;
// Host code room asked of a region: generous per instruction (a trap saves and reloads all
// eight registers around its call, and each instruction may add exit stubs), and only those
// pages change protection.
constexpr std::size_t kRegionBaseBytes = 1024;
constexpr std::size_t kBytesPerInstruction = 384;
constexpr int kMaxRegionInstructions = 160;

// A decoded script instruction of a region.
struct Item {
  std::uint32_t pc;
  std::uint32_t end;
  Instruction in;
  bool block_start = false;
  int rest = 0;         // instructions from this one to the end of its block
  int block_count = 0;  // at a block start: the block's instructions
  Xbyak::Label label;
  Xbyak::Label counted;  // the block's copy that counts each instruction
};

Xbyak::Reg32 R32(unsigned i) { return Xbyak::Reg32(8 + static_cast<int>(i)); }
Xbyak::Reg64 R64(unsigned i) { return Xbyak::Reg64(8 + static_cast<int>(i)); }
Xbyak::Reg16 R16(unsigned i) { return Xbyak::Reg16(8 + static_cast<int>(i)); }
Xbyak::Reg8 R8(unsigned i) { return Xbyak::Reg8(8 + static_cast<int>(i)); }

// Reads script bytes the translator decodes; they may be anywhere accessible, free blocks too.
// Byte by byte: the C library's copy would be checked against the allocator's poisoning.
VORANE_SCRIPT_ACCESS void read_script(std::uint32_t address, std::uint8_t* out, std::size_t n) {
  const auto* bytes = reinterpret_cast<const volatile std::uint8_t*>(g_space_base + address);
  for (std::size_t i = 0; i < n; ++i) out[i] = bytes[i];
}

// fmod as the interpreter computes it: in double, rounded to single.
std::uint32_t float_mod(std::uint32_t a, std::uint32_t b) {
  return std::bit_cast<std::uint32_t>(
      static_cast<float>(std::fmod(static_cast<double>(std::bit_cast<float>(a)), static_cast<double>(std::bit_cast<float>(b)))));
}

// A trap from translated code: the record gets the state, the handler runs, and unless the
// slice ends (1) the state comes back (a built-in may have moved pc, registers or the stack).
// 2: the built-in wrote into translated code, so the interpreter finishes the slice; 3: the
// built-in set halt-all, so the slice ends before the next instruction.
int translated_trap(Frame* f, std::uint32_t number, std::uint32_t next_pc) {
  Context* ctx = f->ctx;
  f->m.pc = next_pc;
  std::memcpy(ctx->r, f->m.r, sizeof ctx->r);
  ctx->equal = f->m.equal;
  ctx->less = f->m.less;
  ctx->below = f->m.below;
  ctx->pc = next_pc;
  const int end_slice = call_trap(static_cast<std::uint16_t>(number), ctx);
  if (end_slice || slice_outcome() != kRunning) return 1;
  std::memcpy(f->m.r, ctx->r, sizeof ctx->r);
  f->m.equal = ctx->equal;
  f->m.less = ctx->less;
  f->m.below = ctx->below;
  f->m.pc = ctx->pc;
  f->m.stack_base = ctx->stack_base;
  f->m.stack_size = static_cast<std::uint32_t>(ctx->stack_size);
  if (g_halt_all.load(std::memory_order_relaxed) != 0) return 3;
  return g_code_epoch.load(std::memory_order_acquire) == f->epoch ? 0 : 2;
}

class Translations;

// Emits one region's code into the code buffer at `where`.
class RegionWriter : public Xbyak::CodeGenerator {
 public:
  RegionWriter(void* where, std::size_t room, const void* dispatch, const void* exit)
      : Xbyak::CodeGenerator(room, where), dispatch_(dispatch), exit_(exit) {}

  // Translates the instructions; `items` is decoded and split into blocks. Returns the
  // host address of each block start (0 elsewhere) through `entries`.
  void write(std::vector<Item>& items, std::uint32_t fallthrough_pc, bool fallthrough_interprets) {
    items_ = &items;
    for (std::size_t k = 0; k < items.size(); ++k) {
      Item& it = items[k];
      if (it.block_start) {
        L(it.label);
        block_entry(it);
      }
      if (fused_) {
        fused_ = false;
        continue;
      }
      instruction(k);
    }
    fall_through(fallthrough_pc, fallthrough_interprets);
    // Each block once more, counting every instruction: where a slice's budget ends inside a
    // block, it ends after the same instruction as the interpreter's would.
    counted_ = true;
    for (std::size_t k = 0; k < items.size(); ++k) {
      Item& it = items[k];
      if (it.block_start) {
        L(it.counted);
        test(ebp, ebp);
        jz(stub(Stub::end, it.pc, 0), T_NEAR);
      }
      instruction(k);
      const Op op = it.in.op;
      if (op != Op::trap && op != Op::jmp && op != Op::call_a && op != Op::call_r && op != Op::ret) {
        dec(ebp);
        jz(stub(Stub::end, it.end, 0), T_NEAR);
      }
      if (k + 1 < items.size() && items[k + 1].block_start) jmp(items[k + 1].label, T_NEAR);
    }
    fall_through(fallthrough_pc, fallthrough_interprets);
    counted_ = false;
    for (std::size_t i = 0; i < stubs_.size(); ++i) {  // stubs may add stubs
      Stub& s = stubs_[i];
      L(s.label);
      if (s.refund) add(ebp, s.refund);
      switch (s.kind) {
        case Stub::interpret:
          mov(dword[rdi + kPc], s.pc);
          mov(eax, kExitInterpret);
          jmp(exit_, T_NEAR);
          break;
        case Stub::jump:
          if (s.target) {
            jmp(*s.target, T_NEAR);
          } else {
            mov(eax, s.pc);
            jmp(dispatch_, T_NEAR);
          }
          break;
        case Stub::yield:
          mov(eax, kExitYield);
          jmp(exit_, T_NEAR);
          break;
        case Stub::redirect:
          mov(eax, dword[rdi + kPc]);
          jmp(dispatch_, T_NEAR);
          break;
        case Stub::end:
          mov(dword[rdi + kPc], s.pc);
          mov(eax, kExitEnd);
          jmp(exit_, T_NEAR);
          break;
        case Stub::end_at_eax:
          mov(dword[rdi + kPc], eax);
          mov(eax, kExitEnd);
          jmp(exit_, T_NEAR);
          break;
        case Stub::counted_jump:  // a taken jump is counted before it goes
          dec(ebp);
          jz(stub(Stub::end, s.pc, 0), T_NEAR);
          if (s.target) {
            jmp(*s.target, T_NEAR);
          } else {
            mov(eax, s.pc);
            jmp(dispatch_, T_NEAR);
          }
          break;
        case Stub::redirect_to_interpreter:  // frame.pc is where the trap left it
          mov(eax, kExitInterpret);
          jmp(exit_, T_NEAR);
          break;
        case Stub::end_at_frame_pc:
          mov(eax, kExitEnd);
          jmp(exit_, T_NEAR);
          break;
      }
    }
  }

 private:
  struct Stub {
    enum Kind { interpret, end, end_at_eax, counted_jump, jump, yield, redirect, redirect_to_interpreter, end_at_frame_pc } kind;
    std::uint32_t pc;
    int refund;
    Xbyak::Label* target;
    Xbyak::Label label;
  };

  Xbyak::Label& stub(Stub::Kind kind, std::uint32_t pc, int refund, Xbyak::Label* target = nullptr) {
    stubs_.push_back({kind, pc, refund, target, Xbyak::Label()});
    return stubs_.back().label;
  }
  // The rest of the slice, from this instruction, to the interpreter.
  Xbyak::Label& bail() { return stub(Stub::interpret, cur_->pc, counted_ ? 0 : cur_->rest); }
  void fall_through(std::uint32_t pc, bool interprets) {
    if (interprets) {
      to_interpreter(pc, 0);
    } else {
      mov(eax, pc);
      jmp(dispatch_, T_NEAR);
    }
  }
  void to_interpreter(std::uint32_t pc, int refund) {
    if (refund) add(ebp, refund);
    mov(dword[rdi + kPc], pc);
    mov(eax, kExitInterpret);
    jmp(exit_, T_NEAR);
  }

  // Halt-all is looked at after a trap, where this thread's own built-in may have set it;
  // set by another thread it is seen at the next slice at the latest, 255 instructions on, as
  // if that thread had been that much slower.
  void block_entry(Item& it) {
    sub(ebp, it.block_count);
    jl(stub(Stub::jump, it.pc, it.block_count, &it.counted), T_NEAR);
  }

  // The label of the block starting at script address `pc` in this region, or null.
  Xbyak::Label* label_at(std::uint32_t pc) {
    for (Item& it : *items_)
      if (it.pc == pc) return it.block_start ? &it.label : nullptr;
    return nullptr;
  }

  void note() { mov(dword[rdi + kNoted], cur_->end); }

  // [rbx + a] for a constant script address.
  Xbyak::RegExp at_constant(std::uint32_t a) {
    if (a < 0x80000000u) return rbx + static_cast<int>(a);
    mov(eax, a);
    return rbx + rax;
  }
  // eax = (r6 + d) mod 2^32.
  void frame_address(std::uint32_t d) { lea(eax, ptr[r14 + static_cast<int>(d)]); }

  // A store onto a marked code line goes to the interpreter before it happens.
  void check_line(const Xbyak::Reg32& address, const Xbyak::Reg32& scratch = Xbyak::util::edx) {
    mov(scratch, address);
    shr(scratch, kCodeLineShift);
    cmp(byte[rsi + Xbyak::Reg64(scratch.getIdx())], 0);
    jne(bail(), T_NEAR);
  }
  void check_line_constant(std::uint32_t a) {
    cmp(byte[rsi + static_cast<int>(a >> kCodeLineShift)], 0);
    jne(bail(), T_NEAR);
  }
  // A new r7 in `value` must satisfy base <= r7 < base + size, else the interpreter raises
  // the stack overflow.
  void check_stack(const Xbyak::Reg32& value) {
    mov(edx, value);
    sub(edx, dword[rdi + kStackBase]);
    cmp(edx, dword[rdi + kStackSize]);
    jae(bail(), T_NEAR);
  }
  // The 24 bytes at edx must be accessible (else the interpreter makes the fault, with the
  // address its own copy reports).
  void check_frame_block() {
    cmp(edx, kNullRegionBytes);
    jb(bail(), T_NEAR);
    mov(rax, reinterpret_cast<std::uintptr_t>(&g_accessible_top));
    mov(rax, qword[rax]);
    sub(rax, 24);
    cmp(rdx, rax);
    ja(bail(), T_NEAR);
  }

  void save_registers(int count) {
    for (int i = 0; i < count; ++i) mov(dword[rdi + kR + 4 * i], R32(static_cast<unsigned>(i)));
  }
  void load_registers(int count) {
    for (int i = 0; i < count; ++i) mov(R32(static_cast<unsigned>(i)), dword[rdi + kR + 4 * i]);
  }
  // After a call into C++: the frame, the line map and the scratch registers come back.
  void after_call() {
    mov(rdi, qword[rsp]);
    mov(rsi, qword[rdi + kLines]);
  }

  // A jump to script address `target`: within the region straight to its block, else through
  // the dispatcher. `refund`: the current block's instructions after this one.
  void jump_to(std::uint32_t target, int refund) {
    Xbyak::Label* label = label_at(target);
    if (counted_) {
      jmp(stub(Stub::counted_jump, target, 0, label), T_NEAR);
    } else if (label && refund == 0) {
      jmp(*label, T_NEAR);
    } else if (label) {
      jmp(stub(Stub::jump, target, refund, label), T_NEAR);
    } else {
      if (refund) add(ebp, refund);
      mov(eax, target);
      jmp(dispatch_, T_NEAR);
    }
  }
  // To the script address in eax (counted first in the counted copy).
  void dispatch_eax() {
    if (counted_) {
      dec(ebp);
      jz(stub(Stub::end_at_eax, cur_->pc, 0), T_NEAR);
    }
    jmp(dispatch_, T_NEAR);
  }
  // The label a taken conditional jump goes to.
  Xbyak::Label& taken(std::uint32_t target) {
    Xbyak::Label* label = label_at(target);
    if (counted_) return stub(Stub::counted_jump, target, 0, label);
    const int refund = cur_->rest - 1;
    if (label && refund == 0) return *label;
    return stub(Stub::jump, target, refund, label);
  }

  void set_compare_flags() {
    sete(byte[rdi + kEqual]);
    setl(byte[rdi + kLess]);
    setb(byte[rdi + kBelow]);
  }
  // A conditional jump right after a compare (not itself a block start) tests the host flags.
  void fuse_conditional(std::size_t k, bool equal_only) {
    if (counted_ || k + 1 >= items_->size()) return;
    Item& next = (*items_)[k + 1];
    if (next.block_start) return;
    const Op op = next.in.op;
    if (equal_only && op != Op::je && op != Op::jne) return;
    if (op < Op::je || op > Op::jbe) return;
    Item* saved = cur_;
    cur_ = &next;
    Xbyak::Label& target = taken(next.in.operand);
    switch (op) {
      case Op::je: je(target, T_NEAR); break;
      case Op::jne: jne(target, T_NEAR); break;
      case Op::jg: jg(target, T_NEAR); break;
      case Op::jge: jge(target, T_NEAR); break;
      case Op::jl: jl(target, T_NEAR); break;
      case Op::jle: jle(target, T_NEAR); break;
      case Op::ja: ja(target, T_NEAR); break;
      case Op::jae: jae(target, T_NEAR); break;
      case Op::jb: jb(target, T_NEAR); break;
      case Op::jbe: jbe(target, T_NEAR); break;
      default: break;
    }
    cur_ = saved;
    fused_ = true;
  }

  // A conditional jump on the stored flags: taken when `flag` (or, with `other`, either of
  // the two, or with want_both_clear both clear) says so.
  void conditional(Op op) {
    Xbyak::Label& target = taken(cur_->in.operand);
    const int eq = kEqual, ls = kLess, bl = kBelow;
    Xbyak::Label skip;
    switch (op) {
      case Op::je: cmp(byte[rdi + eq], 0); jne(target, T_NEAR); break;
      case Op::jne: cmp(byte[rdi + eq], 0); je(target, T_NEAR); break;
      case Op::jg: mov(al, byte[rdi + eq]); or_(al, byte[rdi + ls]); jz(target, T_NEAR); break;
      case Op::jle: mov(al, byte[rdi + eq]); or_(al, byte[rdi + ls]); jnz(target, T_NEAR); break;
      case Op::ja: mov(al, byte[rdi + eq]); or_(al, byte[rdi + bl]); jz(target, T_NEAR); break;
      case Op::jbe: mov(al, byte[rdi + eq]); or_(al, byte[rdi + bl]); jnz(target, T_NEAR); break;
      case Op::jge: cmp(byte[rdi + ls], 0); je(target, T_NEAR); cmp(byte[rdi + eq], 0); jne(target, T_NEAR); break;
      case Op::jae: cmp(byte[rdi + bl], 0); je(target, T_NEAR); cmp(byte[rdi + eq], 0); jne(target, T_NEAR); break;
      case Op::jl: cmp(byte[rdi + eq], 0); jne(skip, T_NEAR); cmp(byte[rdi + ls], 0); jne(target, T_NEAR); L(skip); break;
      case Op::jb: cmp(byte[rdi + eq], 0); jne(skip, T_NEAR); cmp(byte[rdi + bl], 0); jne(target, T_NEAR); L(skip); break;
      default: break;
    }
  }

  void push_value(const std::function<void()>& store) {
    lea(eax, ptr[r15 - 4]);
    check_stack(eax);
    check_line(eax);
    store();
    mov(r15d, eax);
  }

  void instruction(std::size_t k);

  std::vector<Item>* items_ = nullptr;
  Item* cur_ = nullptr;
  bool fused_ = false;
  bool counted_ = false;  // writing the counted copy of the blocks
  std::deque<Stub> stubs_;  // a deque: labels must stay where they were made
  const void* dispatch_;
  const void* exit_;
};

}  // namespace
}  // namespace vorane::vm::detail

namespace vorane::vm::detail {
namespace {

// One instruction, as the interpreter's loop does it (see interpreter_loop.inc).
void RegionWriter::instruction(std::size_t k) {
  Item& it = (*items_)[k];
  cur_ = &it;
  const Instruction& in = it.in;
  const unsigned l = in.low, h = in.high;
  const std::uint32_t n = in.operand;
  const Xbyak::Reg32 L32 = R32(l), H32 = R32(h);
  switch (in.op) {
    case Op::nop: break;
    case Op::trap: {
      save_registers(8);
      mov(esi, n);
      mov(edx, it.end);
      mov(rax, reinterpret_cast<std::uintptr_t>(&translated_trap));
      call(rax);
      after_call();
      cmp(eax, 1);
      je(stub(Stub::yield, it.pc, counted_ ? 0 : it.rest), T_NEAR);
      load_registers(8);
      if (counted_) {  // the trap is counted once it has returned
        mov(ecx, eax);
        dec(ebp);
        jz(stub(Stub::end_at_frame_pc, it.pc, 0), T_NEAR);
        mov(eax, ecx);
      }
      cmp(eax, 2);
      je(stub(Stub::redirect_to_interpreter, it.pc, 0), T_NEAR);
      cmp(eax, 3);
      je(stub(Stub::end_at_frame_pc, it.pc, 0), T_NEAR);
      cmp(dword[rdi + kPc], it.end);
      jne(stub(Stub::redirect, it.pc, 0), T_NEAR);
      break;
    }
    case Op::xchg: if (l != h) xchg(L32, H32); break;
    case Op::movl_rr: mov(L32, H32); break;
    case Op::movl_ri: case Op::movl_rs: mov(L32, n); break;
    case Op::movbl_ra: note(); movzx(L32, byte[at_constant(n)]); break;
    case Op::movsbl_ra: note(); movsx(L32, byte[at_constant(n)]); break;
    case Op::movwl_ra: note(); movzx(L32, word[at_constant(n)]); break;
    case Op::movswl_ra: note(); movsx(L32, word[at_constant(n)]); break;
    case Op::movl_ra: note(); mov(L32, dword[at_constant(n)]); break;
    case Op::lea: lea(L32, ptr[r14 + static_cast<int>(n)]); break;
    case Op::movbl_rd: frame_address(n); movzx(L32, byte[rbx + rax]); break;
    case Op::movsbl_rd: frame_address(n); movsx(L32, byte[rbx + rax]); break;
    case Op::movwl_rd: frame_address(n); movzx(L32, word[rbx + rax]); break;
    case Op::movswl_rd: frame_address(n); movsx(L32, word[rbx + rax]); break;
    case Op::movl_rd: frame_address(n); mov(L32, dword[rbx + rax]); break;
    case Op::movbl_rm: note(); movzx(L32, byte[rbx + R64(h)]); break;
    case Op::movsbl_rm: note(); movsx(L32, byte[rbx + R64(h)]); break;
    case Op::movwl_rm: note(); movzx(L32, word[rbx + R64(h)]); break;
    case Op::movswl_rm: note(); movsx(L32, word[rbx + R64(h)]); break;
    case Op::movl_rm: note(); mov(L32, dword[rbx + R64(h)]); break;
    case Op::movb_ar: note(); check_line_constant(n); mov(byte[at_constant(n)], R8(h)); break;
    case Op::movw_ar: note(); check_line_constant(n); mov(word[at_constant(n)], R16(h)); break;
    case Op::movl_ar: note(); check_line_constant(n); mov(dword[at_constant(n)], H32); break;
    case Op::movb_dr: frame_address(n); check_line(eax); mov(byte[rbx + rax], R8(h)); break;
    case Op::movw_dr: frame_address(n); check_line(eax); mov(word[rbx + rax], R16(h)); break;
    case Op::movl_dr: frame_address(n); check_line(eax); mov(dword[rbx + rax], H32); break;
    case Op::movb_mr: note(); check_line(L32); mov(byte[rbx + R64(l)], R8(h)); break;
    case Op::movw_mr: note(); check_line(L32); mov(word[rbx + R64(l)], R16(h)); break;
    case Op::movl_mr: note(); check_line(L32); mov(dword[rbx + R64(l)], H32); break;

    // Stack operations: the new r7 is checked before anything changes (the interpreter
    // raises the overflow from the same state).
    case Op::push_r:
      push_value([&] { mov(dword[rbx + rax], h == 7 ? eax : H32); });
      break;
    case Op::push_i:
      push_value([&] { mov(dword[rbx + rax], n); });
      break;
    case Op::pop:
      lea(eax, ptr[r15 + 4]);
      check_stack(eax);
      mov(ecx, dword[rbx + r15]);
      mov(r15d, eax);
      mov(L32, ecx);
      break;
    case Op::enter:
      mov(ecx, r15d);
      sub(ecx, n + 24);
      check_stack(ecx);
      lea(edx, ptr[r15 - 24]);
      check_frame_block();
      check_line(edx, eax);
      for (unsigned i = 1; i <= 6; ++i) mov(dword[rbx + rdx + 4 * (i - 1)], R32(i));  // r1 lowest
      lea(r14d, ptr[r15 - 4]);
      mov(r15d, ecx);
      break;
    case Op::leave:
      // The outermost frame's leave ends the context: the interpreter does that.
      mov(eax, r15d);
      add(eax, n);
      lea(ecx, ptr[rax + 24]);
      check_stack(ecx);
      mov(edx, eax);
      check_frame_block();
      for (unsigned i = 1; i <= 6; ++i) mov(R32(i), dword[rbx + rdx + 4 * (i - 1)]);
      lea(r15d, ptr[rdx + 24]);
      break;
    case Op::call_a:
      push_value([&] { mov(dword[rbx + rax], it.end); });
      jump_to(n, 0);
      break;
    case Op::call_r:
      test(H32, H32);
      jz(bail(), T_NEAR);
      note();
      push_value([&] { mov(dword[rbx + rax], it.end); });
      mov(eax, H32);
      dispatch_eax();
      break;
    case Op::ret:
      lea(ecx, ptr[r15 + 4]);
      check_stack(ecx);
      note();
      mov(eax, dword[rbx + r15]);
      cmp(eax, -1);  // the end-of-thread return address: the interpreter ends it
      je(bail(), T_NEAR);
      mov(r15d, ecx);
      dispatch_eax();
      break;

    case Op::preop:
      note();
      mov(eax, dword[rbx + R64(h)]);
      add(eax, n);
      check_line(H32);
      mov(dword[rbx + R64(h)], eax);
      mov(L32, eax);
      break;
    case Op::postop:
      note();
      mov(eax, dword[rbx + R64(h)]);
      lea(ecx, ptr[rax + static_cast<int>(n)]);
      check_line(H32);
      mov(dword[rbx + R64(h)], ecx);
      mov(L32, eax);
      break;
    case Op::preinc_b: case Op::predec_b: case Op::postinc_b: case Op::postdec_b: {
      const int step = (in.op == Op::preinc_b || in.op == Op::postinc_b) ? 1 : -1;
      const bool pre = in.op == Op::preinc_b || in.op == Op::predec_b;
      note();
      movzx(eax, byte[rbx + R64(h)]);
      lea(ecx, ptr[rax + step]);
      check_line(H32);
      mov(byte[rbx + R64(h)], cl);
      if (pre) movzx(L32, cl); else mov(L32, eax);
      break;
    }
    case Op::preinc_w: case Op::predec_w: case Op::postinc_w: case Op::postdec_w: {
      const int step = (in.op == Op::preinc_w || in.op == Op::postinc_w) ? 1 : -1;
      const bool pre = in.op == Op::preinc_w || in.op == Op::predec_w;
      note();
      movzx(eax, word[rbx + R64(h)]);
      lea(ecx, ptr[rax + step]);
      check_line(H32);
      mov(word[rbx + R64(h)], cx);
      if (pre) movzx(L32, cx); else mov(L32, eax);
      break;
    }

    case Op::zerob_a: note(); cmp(byte[at_constant(n)], 0); sete(byte[rdi + kEqual]); fuse_conditional(k, true); break;
    case Op::zerow_a: note(); cmp(word[at_constant(n)], 0); sete(byte[rdi + kEqual]); fuse_conditional(k, true); break;
    case Op::zerol_a: note(); cmp(dword[at_constant(n)], 0); sete(byte[rdi + kEqual]); fuse_conditional(k, true); break;
    case Op::zerob_d: frame_address(n); cmp(byte[rbx + rax], 0); sete(byte[rdi + kEqual]); fuse_conditional(k, true); break;
    case Op::zerow_d: frame_address(n); cmp(word[rbx + rax], 0); sete(byte[rdi + kEqual]); fuse_conditional(k, true); break;
    case Op::zerol_d: frame_address(n); cmp(dword[rbx + rax], 0); sete(byte[rdi + kEqual]); fuse_conditional(k, true); break;

    case Op::cmp_rr: cmp(L32, H32); set_compare_flags(); fuse_conditional(k, false); break;
    case Op::cmp_ri: cmp(L32, n); set_compare_flags(); fuse_conditional(k, false); break;
    case Op::sub_rr: sub(L32, H32); set_compare_flags(); fuse_conditional(k, false); break;
    case Op::sub_ri: sub(L32, n); set_compare_flags(); fuse_conditional(k, false); break;
    case Op::set: xor_(eax, eax); test(H32, H32); sete(al); mov(L32, eax); break;
    case Op::add_rr: add(L32, H32); break;
    case Op::add_ri: add(L32, n); break;
    case Op::mul: imul(L32, H32); break;
    case Op::div: case Op::mod: {
      // −2147483648 / −1 would trap on the host: −1 divides by negation (remainder 0).
      Xbyak::Label general, done;
      test(H32, H32);
      jz(bail(), T_NEAR);
      cmp(H32, -1);
      jne(general, T_NEAR);
      if (in.op == Op::div) {
        mov(eax, L32);
        neg(eax);
        mov(L32, eax);
      } else {
        xor_(L32, L32);
      }
      jmp(done, T_NEAR);
      L(general);
      mov(eax, L32);
      cdq();
      idiv(H32);
      mov(L32, in.op == Op::div ? eax : edx);
      L(done);
      break;
    }
    case Op::shl: mov(ecx, H32); shl(L32, cl); break;
    case Op::shr: mov(ecx, H32); shr(L32, cl); break;
    case Op::sar: mov(ecx, H32); sar(L32, cl); break;
    case Op::neg: mov(eax, H32); neg(eax); mov(L32, eax); break;
    case Op::not_: mov(eax, H32); not_(eax); mov(L32, eax); break;
    case Op::and_: and_(L32, H32); break;
    case Op::or_: or_(L32, H32); break;
    case Op::xor_: xor_(L32, H32); break;

    case Op::jmp: jump_to(n, 0); break;
    case Op::je: case Op::jne: case Op::jg: case Op::jge: case Op::jl: case Op::jle:
    case Op::ja: case Op::jae: case Op::jb: case Op::jbe:
      conditional(in.op);
      break;

    // Floats: SSE single precision, as the interpreter's own arithmetic compiles.
    case Op::ftoi: movd(xmm0, H32); cvttss2si(eax, xmm0); mov(L32, eax); break;  // NaN, out of range: 0x80000000
    case Op::itof: xorps(xmm0, xmm0); cvtsi2ss(xmm0, H32); movd(L32, xmm0); break;
    case Op::fadd: movd(xmm0, L32); movd(xmm1, H32); addss(xmm0, xmm1); movd(L32, xmm0); break;
    case Op::fmul: movd(xmm0, L32); movd(xmm1, H32); mulss(xmm0, xmm1); movd(L32, xmm0); break;
    case Op::fdiv: movd(xmm0, L32); movd(xmm1, H32); divss(xmm0, xmm1); movd(L32, xmm0); break;
    case Op::fsub:
      movd(xmm0, L32);
      movd(xmm1, H32);
      ucomiss(xmm0, xmm1);  // equal: ordered and the same
      setnp(al);
      sete(cl);
      and_(al, cl);
      mov(byte[rdi + kEqual], al);
      ucomiss(xmm1, xmm0);  // less: b above a, false when unordered
      seta(byte[rdi + kLess]);
      mov(byte[rdi + kBelow], 0);
      subss(xmm0, xmm1);
      movd(L32, xmm0);
      break;
    case Op::fmod:
      save_registers(4);  // r8–r11 are the caller's to save; r12–r15 survive the call
      mov(edi, L32);
      mov(esi, H32);
      mov(rax, reinterpret_cast<std::uintptr_t>(&float_mod));
      call(rax);
      after_call();
      load_registers(4);
      mov(L32, eax);
      break;
    case Op::fneg: mov(eax, H32); xor_(eax, 0x80000000u); mov(L32, eax); break;
  }
}

// The code buffer, the entry table and the shared stubs of one VM thread.
class Translations {
 public:
  static std::unique_ptr<Translations> make() {
    void* code = mmap(nullptr, kCodeBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (code == MAP_FAILED) return nullptr;
    auto t = std::unique_ptr<Translations>(new Translations(static_cast<std::uint8_t*>(code)));
    if (!t->write_stubs()) return nullptr;
    return t;
  }
  ~Translations() { munmap(code_, kCodeBytes); }

  Frame frame{};
  std::uint32_t epoch = 0;

  // Host code for entry pc, translating when needed; null when the buffer is full even after
  // a flush (the interpreter runs then).
  const void* find(std::uint32_t pc) {
    Entry& e = table_[pc & (kTableEntries - 1)];
    if (e.pc == pc && e.code != miss_) return e.code;
    if (const void* code = translate(pc)) return code;
    flush();
    return translate(pc);
  }

  // Forgets every translation.
  void flush() {
    for (Entry& e : table_) e = {0, 0, miss_};
    used_ = stubs_end_;
  }

  int enter(const void* code) { return enter_(&frame, code); }

 private:
  explicit Translations(std::uint8_t* code) : code_(code), table_(kTableEntries) {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  }

  bool writable(std::size_t from, std::size_t to) {
    from = from / page_ * page_;
    to = (to + page_ - 1) / page_ * page_;
    return mprotect(code_ + from, to - from, PROT_READ | PROT_WRITE) == 0;
  }
  bool executable(std::size_t from, std::size_t to) {
    from = from / page_ * page_;
    to = (to + page_ - 1) / page_ * page_;
    return mprotect(code_ + from, to - from, PROT_READ | PROT_EXEC) == 0;
  }

  // enter(frame, code), the exit every region returns through, the dispatcher and the miss.
  bool write_stubs() {
    if (!writable(0, page_)) return false;
    try {
      Xbyak::CodeGenerator g(page_, code_);
      using namespace Xbyak::util;
      Xbyak::Label exit, dispatch, miss;
      // int enter(Frame* f, const void* code)
      g.push(rbx); g.push(rbp); g.push(r12); g.push(r13); g.push(r14); g.push(r15);
      g.sub(rsp, 24);  // 16-byte aligned for calls; [rsp] keeps the frame
      g.mov(qword[rsp], rdi);
      g.mov(rax, rsi);
      for (int i = 0; i < 8; ++i) g.mov(Xbyak::Reg32(8 + i), dword[rdi + kR + 4 * i]);
      g.mov(ebp, dword[rdi + kBudget]);
      g.mov(rbx, qword[rdi + kSpace]);
      g.mov(rsi, qword[rdi + kLines]);
      g.jmp(rax);
      // exit: eax = why
      g.L(exit);
      g.mov(rdi, qword[rsp]);
      for (int i = 0; i < 8; ++i) g.mov(dword[rdi + kR + 4 * i], Xbyak::Reg32(8 + i));
      g.mov(dword[rdi + kBudget], ebp);
      g.add(rsp, 24);
      g.pop(r15); g.pop(r14); g.pop(r13); g.pop(r12); g.pop(rbp); g.pop(rbx);
      g.ret();
      // dispatch: eax = script pc
      g.align(16);
      g.L(dispatch);
      g.mov(edx, eax);
      g.and_(edx, kTableEntries - 1);
      g.shl(rdx, 4);
      g.add(rdx, qword[rdi + kTable]);
      g.cmp(dword[rdx], eax);
      g.jne(miss, Xbyak::CodeGenerator::T_NEAR);
      g.jmp(qword[rdx + 8]);
      g.L(miss);
      g.mov(dword[rdi + kPc], eax);
      g.mov(eax, kExitMiss);
      g.jmp(exit, Xbyak::CodeGenerator::T_NEAR);
      enter_ = reinterpret_cast<int (*)(Frame*, const void*)>(code_);
      exit_ = exit.getAddress();
      dispatch_ = dispatch.getAddress();
      miss_ = miss.getAddress();
      stubs_end_ = (g.getSize() + 63) / 64 * 64;
    } catch (const Xbyak::Error&) {
      return false;
    }
    if (!executable(0, page_)) return false;
    used_ = stubs_end_;
    frame.table = table_.data();
    flush();
    return true;
  }

  const void* translate(std::uint32_t entry);

  std::uint8_t* code_;
  std::size_t page_;
  std::size_t used_ = 0;
  std::size_t stubs_end_ = 0;
  std::vector<Entry> table_;
  int (*enter_)(Frame*, const void*) = nullptr;
  const void* exit_ = nullptr;
  const void* dispatch_ = nullptr;
  const void* miss_ = nullptr;
};

// Decodes the region from `entry`: up to kMaxRegionInstructions, ending after an
// unconditional jump or return that no earlier branch jumps past. `stop` tells whether the
// region ends at bytes it cannot use (the interpreter takes over there).
std::vector<Item> decode_region(std::uint32_t entry, std::uint32_t& end, bool& stop) {
  std::vector<Item> items;
  items.reserve(kMaxRegionInstructions);
  std::uint32_t pc = entry;
  std::uint64_t furthest_target = 0;
  stop = false;
  while (static_cast<int>(items.size()) < kMaxRegionInstructions) {
    std::uint8_t bytes[kMaxInstructionBytes];
    if (!accessible(pc, 1)) { stop = true; break; }
    read_script(pc, bytes, 1);
    const OpInfo* info = op_info(bytes[0]);
    if (!info) { stop = true; break; }
    const std::uint32_t length = static_cast<std::uint32_t>(instruction_length(info->form));
    // An instruction ending at 4 GiB would wrap the pc: left to the interpreter.
    if (std::uint64_t{pc} + length >= kSpaceBytes || !accessible(pc, length)) { stop = true; break; }
    read_script(pc, bytes, length);
    const std::optional<Instruction> in = decode(bytes, length);
    if (!in) { stop = true; break; }
    Item& it = items.emplace_back();
    it.pc = pc;
    it.end = pc + length;
    it.in = *in;
    pc = it.end;
    const Op op = in->op;
    if ((op >= Op::jmp && op <= Op::jbe) && in->operand > it.pc) furthest_target = std::max<std::uint64_t>(furthest_target, in->operand);
    if ((op == Op::jmp || op == Op::ret) && furthest_target <= pc) break;
  }
  end = pc;
  return items;
}

// Block starts: the entry, in-region branch targets, what follows a trap, a call or an
// unconditional jump or return. Then each instruction's rest of block.
void split_blocks(std::vector<Item>& items) {
  if (items.empty()) return;
  items[0].block_start = true;
  for (std::size_t k = 0; k < items.size(); ++k) {
    const Op op = items[k].in.op;
    if ((op >= Op::jmp && op <= Op::jbe) || op == Op::call_a) {
      const std::uint32_t target = items[k].in.operand;
      for (Item& t : items)
        if (t.pc == target) t.block_start = true;
    }
    if (k + 1 < items.size() && (op == Op::trap || op == Op::call_a || op == Op::call_r || op == Op::jmp || op == Op::ret))
      items[k + 1].block_start = true;

  }
  int rest = 0;
  for (std::size_t k = items.size(); k-- > 0;) {
    rest = (k + 1 < items.size() && !items[k + 1].block_start) ? rest + 1 : 1;
    items[k].rest = rest;
  }
  for (Item& it : items)
    if (it.block_start) it.block_count = it.rest;
}

// VORANE_PERF_MAP=1: each region is named in /tmp/perf-PID.map ("script_0x<entry pc>"), so
// that perf can say which script code the time went to.
void note_for_profilers(const void* code, std::size_t size, std::uint32_t entry) {
  static std::FILE* const map = [] {
    const char* wanted = std::getenv("VORANE_PERF_MAP");
    if (!wanted || std::strcmp(wanted, "1") != 0) return static_cast<std::FILE*>(nullptr);
    const std::string path = "/tmp/perf-" + std::to_string(::getpid()) + ".map";
    return std::fopen(path.c_str(), "a");
  }();
  if (!map) return;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fprintf(map, "%lx %zx script_0x%08x\n", reinterpret_cast<unsigned long>(code), size, entry);
  std::fflush(map);
}

const void* Translations::translate(std::uint32_t entry) {
  std::uint32_t end = entry;
  bool stop = false;
  std::vector<Item> items = decode_region(entry, end, stop);
  split_blocks(items);
  const std::size_t wanted = kRegionBaseBytes + kBytesPerInstruction * items.size();
  if (kCodeBytes - used_ < wanted) return nullptr;
  const std::size_t room = wanted;
  if (!writable(used_, used_ + room)) return nullptr;
  std::size_t size = 0;
  std::vector<std::pair<std::uint32_t, const void*>> entries;  // every block start: returns land after calls
  try {
    RegionWriter w(code_ + used_, room, dispatch_, exit_);
    w.write(items, end, stop);
    size = w.getSize();
    for (const Item& it : items)
      if (it.block_start) entries.emplace_back(it.pc, it.label.getAddress());
  } catch (const Xbyak::Error&) {
    entries.clear();
    size = 0;
  }
  if (!executable(used_, used_ + room) || size == 0) return nullptr;
  // Stores onto these bytes (or up to 24 bytes before) make the translation stale.
  mark_code_lines(entry >= 24 ? entry - 24 : 0, std::uint64_t{end} + (stop ? kMaxInstructionBytes : 0));
  const void* entry_code = code_ + used_;
  if (!entries.empty()) entry_code = entries.front().second;
  else entries.emplace_back(entry, entry_code);
  for (const auto& [pc, code] : entries) table_[pc & (kTableEntries - 1)] = {pc, 0, code};
  note_for_profilers(code_ + used_, size, entry);
  used_ = (used_ + size + 63) / 64 * 64;
  return entry_code;
}

thread_local std::unique_ptr<Translations> t_translations;
thread_local bool t_translations_failed = false;

Translations* translations() {
  if (!t_translations && !t_translations_failed) {
    t_translations = Translations::make();
    t_translations_failed = !t_translations;
  }
  return t_translations.get();
}

}  // namespace

// Each VM thread makes its own translations on its first slice; one that cannot (no room for
// code) runs the interpreter.
bool translator_available() { return true; }

int translated_slice(Context* ctx) {
  Translations* t = translations();
  if (!t) return interpret(ctx, nullptr, 255);
  if (g_halt_all.load(std::memory_order_relaxed) != 0) return 0;
  const std::uint32_t epoch = g_code_epoch.load(std::memory_order_acquire);
  if (t->epoch != epoch) {
    t->flush();
    t->epoch = epoch;
  }
  Frame& f = t->frame;
  f.epoch = epoch;
  std::memcpy(f.m.r, ctx->r, sizeof f.m.r);
  f.m.equal = ctx->equal;
  f.m.less = ctx->less;
  f.m.below = ctx->below;
  f.m.pc = ctx->pc;
  f.m.stack_base = ctx->stack_base;
  f.m.stack_size = static_cast<std::uint32_t>(ctx->stack_size);
  f.budget = 255;
  f.noted = 0;
  f.space = g_space_base;
  f.lines = g_code_lines;
  f.ctx = ctx;
  for (;;) {
    const void* code = t->find(f.m.pc);
    int why = kExitInterpret;
    if (code) {
      set_noted_access_source(&f.noted);
      why = t->enter(code);
      set_noted_access_source(nullptr);
    }
    switch (why) {
      case kExitMiss:
        continue;
      case kExitYield:
        return 255 - f.budget;
      case kExitInterpret:
        if (f.budget > 0) {
          set_noted_access(f.noted);
          const int done = 255 - f.budget;
          return done + interpret(ctx, &f.m, f.budget);
        }
        [[fallthrough]];
      case kExitEnd:
      default:
        std::memcpy(ctx->r, f.m.r, sizeof ctx->r);
        ctx->equal = f.m.equal;
        ctx->less = f.m.less;
        ctx->below = f.m.below;
        ctx->pc = f.m.pc;
        return 255 - f.budget;
    }
  }
}

}  // namespace vorane::vm::detail

#else  // not x86-64: no translator; the interpreter runs every slice

namespace vorane::vm::detail {
bool translator_available() { return false; }
int translated_slice(Context* ctx) { return interpret(ctx, nullptr, 255); }
}  // namespace vorane::vm::detail

#endif
