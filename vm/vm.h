// vm — the virtual machine: the script address space, the instruction set and its encoding,
// contexts, the interpreter, the built-in table and the trap dispatcher.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorane::vm {

// ---- address_space.cpp: the 32-bit script address space --------------------------------
// Scripts see 32-bit addresses. One reservation of 4 GiB plus a guard holds everything a
// script can address; script address a is the byte at base + a, so no script address can
// reach host memory. The lowest 64 KiB are never handed out: 0 is the null address and a
// load or store there faults. The allocator hands out 16-byte aligned blocks that never
// move, is thread-safe, and returns the pages of large blocks to the system on free.

constexpr std::uint64_t kSpaceBytes = std::uint64_t{1} << 32;
constexpr std::uint32_t kNullRegionBytes = 0x10000;   // [0, 64 KiB) stays inaccessible
constexpr std::uint64_t kGuardBytes = 0x10000;        // inaccessible bytes after 4 GiB
constexpr std::uint32_t kBlockAlignment = 16;
// A request of at least this many bytes gets a page-aligned block whose pages go back to the
// system when it is freed.
constexpr std::uint32_t kLargeBlockBytes = 256 * 1024;

// Base of the reservation; set once by init_address_space() and never changed.
extern std::byte* g_space_base;

// End of the memory made accessible so far; it only grows. [64 KiB, top) never faults.
extern std::atomic<std::uint64_t> g_accessible_top;

// Reserves the space on first call (later calls do nothing); aborts with a message when the
// reservation cannot be made. Every other function here needs it done.
void init_address_space();

template <class T = void>
inline T* ptr(std::uint32_t address) {
  return reinterpret_cast<T*>(g_space_base + address);
}
// p must point into the space.
inline std::uint32_t addr(const void* p) {
  return static_cast<std::uint32_t>(static_cast<const std::byte*>(p) - g_space_base);
}

// Whether [address, address + size) can be read and written without faulting. Host code
// checks this before following an address a script chose.
inline bool accessible(std::uint32_t address, std::uint32_t size) {
  return address >= kNullRegionBytes &&
         std::uint64_t{address} + size <= g_accessible_top.load(std::memory_order_acquire);
}

// Reads and writes a script asked for. Scripts may touch any accessible byte of their
// space, free blocks included, so under AddressSanitizer these are not checked against the
// allocator's poisoning (inlining keeps functions with different sanitizer attributes apart,
// so every helper carries the attribute).
#define VORANE_SCRIPT_ACCESS __attribute__((no_sanitize("address")))
VORANE_SCRIPT_ACCESS inline std::uint32_t load_word(std::uint32_t address) {
  std::uint32_t v;
  std::memcpy(&v, g_space_base + address, 4);
  return v;
}
VORANE_SCRIPT_ACCESS inline std::uint16_t load_half(std::uint32_t address) {
  std::uint16_t v;
  std::memcpy(&v, g_space_base + address, 2);
  return v;
}
VORANE_SCRIPT_ACCESS inline void store_word(std::uint32_t address, std::uint32_t value) {
  std::memcpy(g_space_base + address, &value, 4);
}

// A block of at least `size` bytes (0 is allowed and gives a distinct block); zero-filled
// when `zero` is set. Returns 0 when the space is exhausted.
std::uint32_t alloc(std::uint32_t size, bool zero);
// Grows or shrinks the block; the first min(old, new) bytes are kept, bytes past the old size
// are zero when `zero` is set. May move the block (the only way a block moves). Address 0
// allocates. Returns 0 (the old block untouched) when there is no room, or when `address` is
// not a live block.
std::uint32_t resize(std::uint32_t address, std::uint32_t size, bool zero);
// Frees a live block; an address that is not the start of a live block is ignored and gives
// false. Freeing 0 is a no-op that gives true.
bool free(std::uint32_t address);
// Blocks handed to a script to own (malloc, realloc, strdup, pack_load): zero-filled and
// marked, so that the script's own free and realloc act on them and on nothing the engine
// made for itself. free_script_block gives false and resize_script_block 0, doing nothing,
// for any other address; resize_script_block(0, n) allocates.
std::uint32_t alloc_for_script(std::uint32_t size);
bool free_script_block(std::uint32_t address);
std::uint32_t resize_script_block(std::uint32_t address, std::uint32_t size);
// Frees every block a script was given and still holds (a run's scripts are gone).
void free_script_blocks();
// Usable bytes of a live block, 0 when `address` is not the start of one.
std::uint32_t block_size(std::uint32_t address);

// Freed large blocks keep up to `bytes` of their pages for the next large block (a picture
// loaded after one was freed) instead of handing them back to the system at once; pages kept
// longer than ten seconds go back at the next free. 0 (the default) keeps none.
void set_warm_block_bytes(std::uint64_t bytes);

struct SpaceStats {
  std::uint64_t live_blocks = 0;
  std::uint64_t live_bytes = 0;       // usable bytes of live blocks
  std::uint64_t committed_bytes = 0;  // bytes made accessible so far
};
SpaceStats space_stats();

// ---- script_memory.cpp: host access to memory a script chose ----------------------------
// Built-ins follow script addresses only through these (or after `accessible`): they never
// fault, never read or write outside accessible script memory, and are not checked against
// the allocator's poisoning. A string without a terminator ends where accessible memory ends.

// What a string with no NUL before the end of accessible memory gives: nothing (names and
// paths the engine reads), or its bytes up to that end (the string built-ins, which run on as
// C would until the space stops them).
enum class Unterminated { refused, cut_at_end };
// Bytes before the NUL of the string at `address`; nullopt when the address is not accessible
// (0 included), and for an unterminated string when it is refused.
std::optional<std::uint32_t> string_length(std::uint32_t address, Unterminated unterminated = Unterminated::refused);
// A copy of the string at `address` (code page 932 bytes, without the NUL); nullopt as above.
std::optional<std::string> read_string(std::uint32_t address, Unterminated unterminated = Unterminated::refused);
// Copies between script memory and host memory; false (nothing copied) when the script range
// is not accessible.
bool read_bytes(std::uint32_t address, void* out, std::uint32_t size);
bool write_bytes(std::uint32_t address, const void* data, std::uint32_t size);
// Writes the bytes and a NUL; false when the range is not accessible.
bool write_string(std::uint32_t address, std::string_view text);
// Bytes from `address` to the end of accessible memory; 0 when `address` is not accessible.
std::uint64_t accessible_bytes(std::uint32_t address);
// memchr and memmem over accessible script memory (host pointers into the space): the C
// library's, except under AddressSanitizer, whose interceptors would check the allocator's
// poisoning, where plain loops do the same.
const std::byte* find_script_byte(const std::byte* bytes, std::size_t size, std::byte wanted);
const std::byte* find_script_bytes(const std::byte* bytes, std::size_t size, std::string_view wanted);

// ---- encoding.cpp: the instruction set (opcodes.def), encoder, decoder, listing text -----
// Operand forms after the opcode byte; see opcodes.def.
enum class Form : std::uint8_t { N, U, R, RI, RA, RD, I, A, D };

enum class Op : std::uint8_t {
#define OP(code, name, form, listing, meaning) name = code,
#include "vm/opcodes.def"
#undef OP
};
constexpr int kOpCount = 92;  // opcodes above 91 are invalid instructions

struct OpInfo {
  const char* name;      // the row's identifier, e.g. "movl_rr"
  Form form;
  const char* listing;   // listing pattern, e.g. "movl\t{L}, {H}"
};
// Null for an opcode byte above 91.
const OpInfo* op_info(std::uint8_t opcode);
// Bytes of an instruction with this operand form, opcode included (1–6).
constexpr std::size_t instruction_length(Form form) {
  switch (form) {
    case Form::N: return 1;
    case Form::U: return 3;
    case Form::R: return 2;
    case Form::I: case Form::A: case Form::D: return 5;
    case Form::RI: case Form::RA: case Form::RD: return 6;
  }
  return 1;
}

struct Instruction {
  Op op = Op::nop;
  std::uint8_t low = 0;      // rL: destination, or the address register of a store through a register
  std::uint8_t high = 0;     // rH: source
  std::uint32_t operand = 0; // imm16, imm32, addr32 or disp32, as the form has it
};
constexpr std::size_t kMaxInstructionBytes = 6;

// Writes the instruction's bytes (little-endian operands); returns their number.
std::size_t encode(const Instruction& instruction, std::uint8_t* out);
// Reads one instruction; nullopt for an opcode above 91, a register number above 7, or fewer
// than the instruction's bytes available.
std::optional<Instruction> decode(const std::uint8_t* bytes, std::size_t available);

// The instruction's listing line: a tab, the pattern filled in, a newline ("\tmovl\tr1, r2\n").
// Addresses are written by `symbol` when given (the compiler's names and labels), else as
// "0x%08X". `cmp` rL, $0 is listed as "cmpl\trL, $0".
std::string listing_line(const Instruction& instruction,
                         const std::function<std::string(std::uint32_t)>& symbol = {});
// The listing lines of the bytes, each after its address ("00010000:\tmovl\tr1, r2\n"),
// `address` being that of the first byte; a byte that starts no valid instruction is listed
// as ".byte 0xNN" and skipped.
std::string disassemble(const std::uint8_t* bytes, std::size_t size, std::uint32_t address);

// ---- context.cpp: VM contexts, program images, stacks, the extern area ------------------
// One running module or thread. The record lives in the script address space and is copied
// whole by setjmp into a 64-byte script buffer: exactly these 32-bit fields in this order.
struct Context {
  std::int32_t slot;              // thread slot 0–31 whose context stack holds it
  std::uint8_t status;            // kRunning, kFinished or kStopped; a mirror, never read
  std::uint8_t equal;             // flags, 0 or 1
  std::uint8_t less;              // signed less-than
  std::uint8_t below;             // unsigned less-than
  std::uint32_t pc;               // address of the next opcode byte
  std::uint32_t ref_count;        // address of the image reference count (just after the image)
  std::uint32_t image_base;
  std::uint32_t stack_base;
  std::int32_t image_size;        // bytes, without the reference count
  std::int32_t stack_size;        // bytes
  std::uint32_t r[8];             // r0 result, r6 frame base, r7 stack pointer
};
static_assert(sizeof(Context) == 64);
static_assert(offsetof(Context, pc) == 8 && offsetof(Context, stack_size) == 28 && offsetof(Context, r) == 32);

enum ContextStatus : std::uint8_t { kRunning = 0, kFinished = 1, kStopped = 2 };

// Record, zero-filled image block of image_size + 4 bytes (the count, set to 1, in the last 4)
// and zero-filled stack; pc = image base, r7 = stack top. Null (nothing kept) on failure.
Context* create_module_context(std::int32_t image_size, std::int32_t stack_size);
// Shares `existing`'s image (its count goes up) with a new stack of `stack_size` bytes, or of
// the existing context's size when stack_size <= 0; pc = image base, r7 = stack top.
Context* create_thread_context(const Context* existing, std::int32_t stack_size);
// Drops the image reference (freeing the image when it reaches 0 or below), frees the stack
// and the record. Null is a no-op.
void free_context(Context* context);

// The run-wide block of the scripts' `extern` variables: `bytes` zero-filled bytes made once.
// Returns its address, 0 when it cannot be made.
std::uint32_t init_extern_area(std::uint32_t bytes);
std::uint32_t extern_area();
std::uint32_t extern_area_size();
void free_extern_area();

// ---- source_maps.cpp: where compiled code came from -----------------------------------------
// Made by the compiler beside an image: the source line of each run of code and the function
// each stretch belongs to, offsets from the image base, each table sorted by offset.
struct SourceMap {
  struct Line {
    std::uint32_t offset;
    std::uint32_t file;  // index into files
    std::uint32_t line;
  };
  struct Function {
    std::uint32_t offset;
    std::string name;  // UTF-8
  };
  std::vector<std::string> files;  // UTF-8 script paths
  std::uint32_t code_bytes = 0;     // the code's length: the image's data follows it
  std::vector<Line> lines;
  std::vector<Function> functions;
};
// Kept host-side until the image is freed (free_context drops it with the image); an image
// no context holds gets none.
void attach_source_map(std::uint32_t image, SourceMap map);
// "at main.c:12 in draw()" for the instruction a context stopped at; "" when nothing is known.
std::string describe_position(const Context* context);

// ---- interpreter.cpp: time slices --------------------------------------------------------
// When non-zero, every slice stops before its next instruction: set by runtime errors, failed
// trap checks, a stopped context and shutdown.
extern std::atomic<std::uint32_t> g_halt_all;

// Called for `trap` n; returns non-zero when the slice must end after it.
using TrapHandler = int (*)(std::uint16_t number, Context* context);
// Null restores the start-up stub, which ends the slice and does nothing else.
void install_trap_handler(TrapHandler handler);

// Runs at most 255 instructions of the context and returns how it stands: kRunning (also when
// halt-all ended the slice), kFinished or kStopped. The outcome is kept on the host; the
// record's status byte only mirrors it, and is never read: a script can write there.
ContextStatus run_slice(Context* context);
// The same machine dispatched through a switch instead of a jump table; tests hold the two
// equal.
ContextStatus run_slice_switch(Context* context);
// The engine run_slice uses: the interpreter (the reference, computed-goto dispatch), or the
// translator, which runs x86-64 code made from the script's code and is held to the same
// slices, state, errors and instruction counts. The interpreter is the default until chosen
// otherwise (`--engine`, the Engine setting).
enum class Engine { interpreter, translator };
// False (nothing changed) when the translator is asked for and cannot run on this machine.
bool set_engine(Engine engine);
Engine current_engine();
// One slice by each engine, whatever is chosen.
ContextStatus run_slice_interpreted(Context* context);
ContextStatus run_slice_translated(Context* context);
// Instructions the last slice on this thread completed (the one that ended it by an error, a
// yield or the context's end not counted); -1 when a memory fault ended it.
int last_slice_instructions();
// Ends the context whose slice runs on this thread (finished or stopped): the slice returns
// that outcome after the instruction or built-in in hand. Also writes the record's mirror.
void end_context(Context* context, ContextStatus status);

enum class RuntimeError { division_by_zero = 0, call_through_zero = 1, stack_overflow = 2, invalid_instruction = 3 };
// Reports the error's message at level 1, stops the context (status 2) and sets halt-all.
void raise_runtime_error(Context* context, RuntimeError error);
const char* runtime_error_message(RuntimeError error);
// A script address that cannot be accessed: reported with the address, then as above.
// position_known: the context's pc was stored (at a trap), so the report can say where.
void raise_memory_fault(Context* context, std::uint64_t address, bool position_known = false);

// Makes a load, store or fetch that faults inside the script address space (the null
// region, space not yet allocated, the guard) stop the running context with a runtime error
// instead of ending the process. Installed once; faults elsewhere go to the previous handler.
void install_fault_handler();

// ---- dispatch.cpp: the built-in table and trap dispatch -------------------------------------
constexpr int kBuiltinCount = 317;
constexpr std::uint16_t kArgumentCountMarker = 0x773B;  // `add r7, $N` after a call

// The argument words of a built-in call, first argument first, read from the script stack.
class Args {
 public:
  explicit Args(std::uint32_t address) : address_(address) {}
  std::uint32_t address() const { return address_; }
  // A word outside accessible memory reads as 0: a variadic built-in's later words are not
  // checked before it runs, and a built-in never faults on the script's behalf.
  std::uint32_t u(int k) const {
    const std::uint32_t at = address_ + 4u * static_cast<std::uint32_t>(k);
    return accessible(at, 4) ? load_word(at) : 0;
  }
  std::int32_t i(int k) const { return static_cast<std::int32_t>(u(k)); }
  float f(int k) const { return std::bit_cast<float>(u(k)); }

 private:
  std::uint32_t address_;
};
inline std::uint32_t float_result(float value) { return std::bit_cast<std::uint32_t>(value); }

using BuiltinHandler = std::uint32_t (*)(Args args);

struct BuiltinRecord {
  const char* name;
  std::int32_t arguments;   // argument words, -1 variadic
  std::uint32_t yield;      // 1: the slice ends after the call
};
const BuiltinRecord& builtin_record(int index);
// Index of the named built-in, -1 when there is none.
int find_builtin(std::string_view name);

// Handlers are installed by each subsystem at start-up; a built-in without one reports
// "<name> : not implemented" once and returns 0.
void set_builtin_handler(int index, BuiltinHandler handler);
bool builtin_implemented(int index);

// Checks the number, checks the argument count in debug mode, checks that the argument
// words can be read (else a memory-fault runtime error), runs the handler under the built-in lock with the current context set, stores the result in r0 of the current context
// and returns the yield flag. Installed as the trap handler by VM start-up.
int dispatch_trap(std::uint16_t number, Context* context);
void set_debug_mode(bool on);   // the DebugMode setting
// The context whose built-in is running; `jump` and `longjmp` replace it.
Context* current_context();
void set_current_context(Context* context);
// Argument words the caller of a built-in passed, from the `add r7, $N` that follows its call
// of the stub (r7 points at the return address); 0 without that marker.
std::int32_t passed_arguments(const Context* context);
// The lock every handler runs under.
std::mutex& builtin_lock();


// ---- modules.cpp: loading a script module --------------------------------------------------
// The compiler sits above the VM, so the shell installs the function that compiles a module
// (measuring pass unless ProgramSize fixes the size, then the image) at start-up.
using ModuleLoader = std::function<Context*(std::string_view file_name)>;
void set_module_loader(ModuleLoader loader);
// A module context for a ".c" file (extension compared without regard to case, names of at
// most 259 bytes); null when the name is refused, no loader is installed or compiling fails.
Context* load_module(std::string_view file_name);

// ---- threads.cpp: the thread table, VM threads, start, cleanup and shutdown -----------------
// 32 slots, each running one std::thread that loops over its context stack: entry 0 is the
// thread's own context, each `call` pushes one above it, and only the top one runs. Between
// slices the loop goes straight on (no system call) while the application is active and
// sleeps 1 ms in the background; a suspended or sleeping slot blocks until it is resumed,
// its wake time comes, or it must end (thd_end, halt-all, shutdown). Built-ins change the
// table under the built-in lock; a slot's own thread changes its context stack; run flag,
// suspend count and wake time are single atomic words read by the loop without a lock.
constexpr int kThreadSlots = 32;
constexpr int kContextStackDepth = 32;

// Why the scripts stopped the application.
enum class StopReason { none = 0, exit = 1, error = 2 };

struct ThreadHooks {
  // A context stopped (exit, runtime error, failed check): switch the confirmation off and
  // ask the frame window to close. Called on the VM thread, once per run.
  void (*close_application)() = nullptr;
  // Serves main-thread requests while the window thread waits for VM threads (shutdown).
  void (*pump_messages)() = nullptr;
  // A new thread slot starts with font selection 0.
  void (*reset_slot_font)(int slot) = nullptr;
  // The last live VM thread has ended (headless runs end then). Called on that VM thread.
  void (*last_thread_ended)() = nullptr;
  // Hands a main-thread request (id 1124–1234, two parameters) to the window thread and
  // returns its result.
  std::uint32_t (*window_request)(int id, std::uint32_t first, std::uint32_t second) = nullptr;
};
void set_thread_hooks(const ThreadHooks& hooks);
// A built-in's main-thread request, through the hook; 0 when none is installed.
std::uint32_t send_window_request(int id, std::uint32_t first, std::uint32_t second);
// What the window thread runs for a request id; the subsystems list theirs, the shell
// installs them.
struct WindowRequest {
  int id;
  std::uint32_t (*serve)(std::uint32_t first, std::uint32_t second);
};

// The millisecond tick sleeps wake by: the monotonic clock, or the virtual one tests control
// (VORANE_VIRTUAL_CLOCK=1), which moves only when every VM thread waits.
std::uint32_t tick_ms();

// Creates a VM thread whose base context is `context` (taken over on success): slot index,
// or -1 when halt-all is set, the context is null or no slot is free. Slots whose threads
// have ended are reaped first. With `start_suspended` the suspend count starts at 1.
int create_vm_thread(Context* context, bool start_suspended);
// Threads counted from creation until their loop has freed their contexts.
int live_thread_count();
// The background switch: slices are followed by a 1 ms sleep while set.
void set_background(bool background);
StopReason stop_reason();

// Clears the thread table, the stop reason and halt-all; the trap dispatcher is installed.
// The shell runs the other subsystems' start steps around it.
void start_vm();
// Sets halt-all, waits for every VM thread to end (pumping messages meanwhile), joins them,
// clears the table and halt-all again.
void shutdown_vm();

// Suspend count and depth of a slot, for tests and the background switch; 0 / -1 when free.
int slot_suspend_count(int slot);
int slot_depth(int slot);
// Adds `delta` to the suspend count of every occupied slot (the background switch).
void adjust_all_suspend_counts(int delta);
// The slot whose loop runs on the calling thread, -1 on any other thread. Built-ins that keep
// state per thread go by this, never by the slot number in a context record.
int own_slot();

// The handlers act on current_context()'s slot and run under the built-in lock, which
// bi_thd_end lets go of while it waits for its target.
std::uint32_t bi_jump(Args args);
std::uint32_t bi_call(Args args);
std::uint32_t bi_exit(Args args);
std::uint32_t bi_setjmp(Args args);
std::uint32_t bi_longjmp(Args args);
std::uint32_t bi_thd_begin(Args args);
std::uint32_t bi_thd_end(Args args);
std::uint32_t bi_thd_suspend(Args args);
std::uint32_t bi_thd_resume(Args args);
std::uint32_t bi_sleep(Args args);

}  // namespace vorane::vm
