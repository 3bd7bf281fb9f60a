// The compiler's private state: one Compiler object per compilation, its members spread over
// the folder's source files (source.cpp reads characters, lexer.cpp tokens and symbols,
// declarations.cpp types and declarations, expressions.cpp trees, statements.cpp statements,
// codegen.cpp bytes and the listing, driver.cpp the entry point). Everything here is host
// memory owned by the object; a compiler error is a CompileError exception that unwinds to
// the driver, which drops the object.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/codes.h"
#include "compiler/compiler.h"

namespace vorane::compiler::detail {

// The compiler's fatal errors (errors.def).
enum class Error : int {
#define ERROR(number, name, message) name = number,
#include "compiler/errors.def"
#undef ERROR
};

struct CompileError {
  // An Error, or kReported when the error list already says what went wrong.
  static constexpr int kReported = -1;
  int number;
};

// The run-wide exported function table (driver.cpp).
bool export_function(const std::string& name, std::int32_t return_type, std::uint32_t address);

// Symbol kinds.
enum SymbolKind : std::int32_t {
  kSymEmpty = 0, kSymNew = -13, kSymKeyword = -27, kSymMacro = -32, kSymGlobal = 1, kSymLocal = 7,
  kSymFunction = -12, kSymTag = -28, kSymMember = -29, kSymTypedef = -40, kSymLabel = -33,
  kSymLabelPending = -34,
};

// Type codes: basic types are negative, derived types index a record in the tree pool.
enum Type : std::int32_t {
  kLong = -1, kShort = -2, kChar = -3, kULong = -4, kUShort = -5, kUChar = -6, kFloat = -7,
  kNoType = 0,
};
enum Record : std::int32_t { kRecPointer = -8, kRecArray = -9, kRecStruct = -10, kRecUnion = -11, kRecFunction = -12 };

enum Context : int {
  kCtxTop, kCtxGlobalDecl, kCtxGlobalMember, kCtxGlobalTypedef,  // global lookup
  kCtxParams, kCtxKnr, kCtxLocalDecl, kCtxStaticLocal, kCtxLocalMember, kCtxLocalTypedef, kCtxStatement,
};

constexpr int kSymbols = 8192;
constexpr int kGlobalSymbols = 7168;
constexpr int kLocalSymbols = 1024;
constexpr std::uint32_t kNamePool = 262144;
constexpr std::uint32_t kArgArea = 16384;
constexpr int kPoolWords = 8192;
constexpr int kLabels = 8192;
constexpr int kMaxFrames = 16;
constexpr int kMaxMacroDepth = 16;
// Characters a compilation may read from macro texts: past it the compilation stops with
// error 0, so that a chain of macros cannot expand into years of work.
constexpr std::uint64_t kMacroTextBudget = std::uint64_t{64} << 20;
constexpr int kLineBytes = 4096;
constexpr int kMaxLineChars = 4094;
constexpr std::size_t kIncludedListBytes = 4096;
constexpr std::size_t kPathBytes = 260;
constexpr std::size_t kErrorBufferBytes = 8192;
// Deepest nesting of the recursive parser (parentheses, unary operators, statements,
// declarators, initialiser braces) before a source counts as exhausting the compiler's memory.
constexpr int kMaxNesting = 400;

// Registers the code uses by convention: r6 addresses the frame, r7 is the stack pointer; the
// expression slots run over r0–r5.
constexpr int kFrameRegister = 6;
constexpr int kStackRegister = 7;
constexpr int kSlots = 6;

using Op = vm::Op;

struct Symbol {
  std::int32_t name = 0;   // offset of the NUL-terminated name in the arena
  std::int32_t kind = kSymEmpty;
  std::int32_t type = 0;
  std::int32_t value = 0;
  std::int32_t extra = 0;  // macro: index of its parameter bindings; label: defining function
  bool is_static = false;
};

struct SourceFrame {
  std::string path;   // code page 932
  std::string text;   // the file and one appended line feed
  std::size_t position = 0;
  std::uint32_t line = 0;
};

struct MacroFrame {
  const char* resume;
  int ch;
  std::uint32_t arg_position;
};

struct Expr {
  std::int32_t node;
  std::int32_t type;
};

struct Declarator {
  int symbol = -1;
  std::int32_t type = kLong;
  bool has_params = false;
};

struct TokenState {
  Code token;
  int cur, glob;
  std::uint32_t value;
  bool is_float;
  std::uint32_t str_start, str_length;
};

class Compiler;

// Counts one level of parser recursion for its scope.
class NestingGuard {
 public:
  explicit NestingGuard(Compiler& c);
  ~NestingGuard();
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  Compiler& compiler_;
};

class Compiler {
 public:
  Compiler(const Options& options, std::uint32_t image, std::uint32_t capacity);
  ~Compiler();
  Result run(std::string_view file_name);

  // ---- source.cpp
  [[noreturn]] void fail(Error error) { throw CompileError{static_cast<int>(error)}; }
  void build_classes();
  void open_file(std::string_view name, bool main_file);
  void read_line(bool raw = false);
  int next_char();
  void skip_white();
  bool is_ident_start(int c) const { return (classes_[c & 0xFF] & 0xA0) != 0; }
  bool is_ident_char(int c) const { return (classes_[c & 0xFF] & 0xA2) != 0; }
  bool is_lead(int c) const { return (classes_[c & 0xFF] & 0x80) != 0; }
  void read_identifier();
  void define_macro(const char* p);
  void include_file(const char* p);
  bool splice();
  void expand_macro(int symbol);
  std::int32_t pool_append(const char* text, std::size_t n);
  void listing(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void listing_text(std::string_view text);

  // ---- lexer.cpp
  Code next_token();
  void expect(Code token);
  void unget_token(const TokenState& previous);
  TokenState token_state() const;
  bool resolve_identifier();
  int find_global(std::string_view name);
  int find_local(std::string_view name, std::uint32_t hash);
  int insert_global(std::string_view name);
  int qualify(std::string_view name, int number);
  std::string_view symbol_name(int symbol) const;
  const char* arena_text(std::int32_t offset) const { return arena_.data() + offset; }
  void read_number();
  int literal_char();
  void read_string();
  void append_message(const std::string& utf8);
  bool global_context() const { return context_ <= kCtxGlobalTypedef; }

  // ---- declarations.cpp
  std::int32_t alloc_words(int n);
  std::int32_t make_record(std::int32_t kind, std::int32_t a, std::int32_t b = 0);
  std::int32_t pointer_to(std::int32_t type) { return make_record(kRecPointer, type); }
  std::int32_t type_size(std::int32_t type);
  std::int32_t record_kind(std::int32_t type) const { return type > 0 ? pool_[type] : 0; }
  bool is_basic(std::int32_t type) const { return type < 0; }
  bool is_pointer(std::int32_t type) const { return record_kind(type) == kRecPointer; }
  bool is_array(std::int32_t type) const { return record_kind(type) == kRecArray; }
  bool is_function(std::int32_t type) const { return record_kind(type) == kRecFunction; }
  bool is_structure(std::int32_t type) const {
    return record_kind(type) == kRecStruct || record_kind(type) == kRecUnion;
  }
  std::int32_t target(std::int32_t type) const { return pool_[type + 1]; }
  bool is_unsigned(std::int32_t type) const { return type == kULong || type == kUShort || type == kUChar; }
  std::int32_t result_type(std::int32_t a, std::int32_t b);
  void compatible(std::int32_t a, std::int32_t b);
  bool starts_type() const;
  std::int32_t type_specifier();
  std::int32_t structure_specifier();
  Declarator declarator(std::int32_t base);
  void declarator_chain(std::vector<std::array<std::int32_t, 2>>& ops, Declarator& d);
  void parameter_list();
  std::int32_t type_name();
  void declaration();
  void declare_function(int symbol, std::int32_t type, bool is_static);
  void function_definition(const Declarator& d, bool is_static, bool is_extern);
  void variable_definition(const Declarator& d, bool is_extern);
  void static_initialiser(std::int32_t type, std::uint32_t address, const std::string& name, std::uint32_t offset);
  void local_initialiser(std::int32_t type, std::int32_t offset, const std::string& name, std::int32_t element_offset);
  void reset_top() { top_ = floor_; }
  int visible(int cur, int glob) const { return syms_[cur].kind == kSymNew ? glob : cur; }

  // ---- expressions.cpp
  std::int32_t node(Code kind, std::int32_t a = 0, std::int32_t b = 0, std::int32_t c = 0, int operands = 3);
  std::int32_t constant(std::uint32_t value, bool is_float);
  Code K(std::int32_t n) const { return static_cast<Code>(pool_[n]); }
  std::int32_t op(std::int32_t n, int k) const { return pool_[n + k]; }
  bool is_const(std::int32_t n) const { return pool_[n] == kNConst; }
  bool designates_storage(std::int32_t n) const {
    return pool_[n] == kNGlobal || pool_[n] == kNLocal || pool_[n] == kNDeref;
  }
  Expr value(Expr e);
  Expr to_float(Expr e);
  Expr to_int(Expr e);
  Expr scale(Expr index, std::int32_t pointer_type);
  Expr arithmetic(Code op, Expr left, Expr right);
  Expr comparison(Code op, Expr left, Expr right);
  Expr expression();
  Expr value_expression() { return value(expression()); }
  Expr assignment();
  Expr conditional();
  Expr binary_level(int level);
  Expr unary();
  Expr postfix(Expr e);
  Expr primary();
  Expr member(Expr e);
  Expr increment(Expr storage, bool pre, bool up);
  std::int32_t constant_expression();
  std::int32_t widen(std::int32_t type) const;

  // ---- statements.cpp
  void statement();
  void compound_statement();
  void if_statement();
  void while_statement();
  void do_statement();
  void for_statement();
  void switch_statement();
  void case_statement();
  void default_statement();
  void break_statement();
  void continue_statement();
  void leave_to(int label);
  void return_statement();
  void goto_statement();
  void declaration_statement();
  bool labelled_statement();
  void expression_statement();
  void flush_return();
  void case_group();
  void default_label();
  bool starts_declaration() const;

  // ---- codegen.cpp
  vm::Instruction place(vm::Op op, int low, int high, std::uint32_t operand);
  void emit(vm::Op op, int low = 0, int high = 0, std::uint32_t operand = 0, const std::string& symbol = {});
  void emit_listed(vm::Op op, int low, int high, std::uint32_t operand, const std::string& text);
  void emit_to_label(vm::Op op, int low, int high, int label, const std::string& name);
  void check_room(std::uint32_t bytes);
  std::uint32_t code_address() const { return image_ + code_length_; }
  std::uint32_t place_data(std::uint32_t size);
  void write_bytes(std::uint32_t address, const void* data, std::uint32_t size);
  int new_label();
  void define_label(int label, bool listed = true);
  std::uint32_t label_operand(int label, std::uint32_t operand_offset);
  void jump(int label);
  void conditional_jump(int label, bool when_true);
  void reset_slots();
  void push_value();
  void pop_value();
  void move_to(int reg);
  int rA() const { return phys_[slot_a_]; }
  int rB() const { return phys_[slot_b_]; }
  void swap_ab() { std::swap(slot_a_, slot_b_); }
  void compile_expression(std::int32_t n);
  void compile_condition(std::int32_t n, bool sense, int label);
  void gen_value(std::int32_t n);
  void gen_branch(std::int32_t n, bool sense, int label);
  void gen_binary(std::int32_t n, vm::Op op);
  void gen_address(std::int32_t storage);
  void gen_call(std::int32_t n);
  void gen_string(std::int32_t n);
  std::uint32_t place_string(std::int32_t text, std::uint32_t length);
  void prologue(int symbol);
  void epilogue();
  void builtin_stub(int symbol, int number);
  std::string label_name(int label) const { return "_" + std::to_string(label); }
  std::string function_name(int symbol) const { return std::string(symbol_name(symbol)); }

  // ---- driver.cpp
  void end_of_source();
  void fatal_message(int number);

  // Options and output.
  Options options_;
  std::uint32_t image_;
  std::uint32_t capacity_;
  bool emitting_;
  FILE* listing_file_ = nullptr;
  std::string errors_;
  std::map<std::string, std::uint32_t> globals_;
  bool keep_errors_;

  // Source input.
  std::uint8_t classes_[256] = {};
  std::vector<SourceFrame> frames_;
  std::string included_;  // NUL-separated names
  char line_[kLineBytes + 8] = {};
  const char* rp_ = line_;
  int ch_ = ' ';
  MacroFrame macros_[kMaxMacroDepth] = {};
  int depth_ = 0;
  std::uint64_t macro_chars_ = 0;  // read from macro texts so far (kMacroTextBudget)
  std::vector<char> arena_;  // name pool, then the macro argument area
  std::uint32_t name_position_ = 0;
  std::uint32_t arg_position_ = kNamePool;
  std::vector<std::vector<int>> macro_bindings_;
  int comment_depth_ = 0;
  bool directives_ = true;
  bool in_asm_ = false;
  int trap_counter_ = 0;
  int pending_trap_ = -1;

  // Lexer.
  Code token_ = kNone;
  int cur_ = 0, glob_ = 0;
  std::uint32_t value_ = 0;
  bool is_float_ = false;
  std::uint32_t str_start_ = 0, str_length_ = 0;
  char ident_[kLineBytes] = {};
  std::size_t ident_length_ = 0;
  int member_qualifier_ = 0;
  bool have_pushback_ = false;
  TokenState pushback_{};
  std::vector<Symbol> syms_;

  // Declarations.
  int nesting_ = 0;
  Context context_ = kCtxTop;
  std::vector<std::int32_t> pool_;
  int bottom_ = 1, top_ = kPoolWords + 1, floor_ = kPoolWords + 1;
  int struct_counter_ = 0;
  std::uint32_t extern_offset_ = 0;
  bool initialising_extern_ = false;  // the object being initialised lies outside the image
  std::int32_t member_record_ = 0;   // the structure whose members are being declared
  std::int32_t member_size_ = 0;
  bool member_union_ = false;
  int function_symbol_ = -1;
  int function_index_ = 0;
  std::int32_t frame_size_ = 0;
  std::vector<int> static_locals_;

  // Statements.
  int break_label_ = 0, continue_label_ = 0;
  bool in_switch_ = false;
  int switch_reg_ = 0, test_label_ = 0, default_label_ = 0;

  // Code generation.
  std::uint32_t code_length_ = 0;
  std::uint32_t data_size_ = 0;
  struct Label { bool allocated = false, defined = false; std::uint32_t word = 0; };
  std::vector<Label> labels_;
  int label_count_ = 1;  // next label number
  int phys_[kSlots] = {0, 1, 2, 3, 4, 5};
  bool in_use_[kSlots] = {};
  int slot_a_ = 0, slot_b_ = 1;
  std::vector<int> value_stack_;  // slots, or -1 for a value pushed on the VM stack
  int result_reg_ = 0;
  int string_counter_ = 0;
  bool reachable_ = true;
  bool pending_return_ = false;
  int return_label_ = 0;
  std::uint32_t enter_operand_ = 0;
};

inline NestingGuard::NestingGuard(Compiler& c) : compiler_(c) {
  if (++compiler_.nesting_ > kMaxNesting) compiler_.fail(Error::tree_pool_full);
}
inline NestingGuard::~NestingGuard() { --compiler_.nesting_; }

}  // namespace vorane::compiler::detail
