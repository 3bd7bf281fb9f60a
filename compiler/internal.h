// The compiler's private state: one Compiler object per compilation. Its state comes in
// parts, one structure per concern, each naming the files that work on it; its member
// functions are declared grouped by the file that defines them:
//   source.cpp      source files, lines, directives, characters; the listing writer
//   macros.cpp      #define, macro expansion and ## splicing
//   symbols.cpp     the symbol table, the name pool, identifier lookup
//   lexer.cpp       tokens
//   types.cpp       the tree pool's type records, specifiers, declarators
//   declarations.cpp  declarations, functions, storage
//   initialisers.cpp  static data and local initialisers
//   expressions.cpp trees: conversions, folding, the expression parser
//   statements.cpp  one parser per statement kind
//   codegen.cpp     the code buffer, labels, register slots, function frames
//   expression_code.cpp  instructions for expression trees and conditions
//   errors.cpp      the error list (errors.def); exports.cpp the exported function table
//   driver.cpp      the entry points: compile, compile_module, the top-level loop
// Everything here is host memory owned by the object; a compiler error is a CompileError
// exception that unwinds to the driver, which drops the object.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/codes.h"
#include "compiler/compiler.h"
#include "platform/platform.h"

namespace vorane::compiler::detail {

// The compiler's fatal errors (errors.def).
enum class Error : int {
#define ERROR(number, name) name = number,
#include "compiler/errors.def"
#undef ERROR
};

struct CompileError {
  // An Error, or kReported when the error list already says what went wrong.
  static constexpr int kReported = -1;
  int number;
};

// The run-wide exported function table (exports.cpp).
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
// Error::internal, so that a chain of macros cannot expand into years of work.
constexpr std::uint64_t kMacroTextBudget = std::uint64_t{64} << 20;
constexpr int kLineBytes = 4096;
constexpr int kMaxLineChars = 4094;
constexpr std::size_t kIncludedListBytes = 4096;
constexpr std::size_t kPathBytes = 260;
constexpr std::size_t kErrorBufferBytes = 8192;
constexpr int kMostErrorsMet = 100;  // keep_going stops after so many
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
  int parameter_words = 0;  // with has_params
};

// The current token: its code, the symbol entries it names (cur: the entry visible here,
// glob: the global one), and a number's or string literal's value.
struct TokenState {
  Code token = kNone;
  int cur = 0, glob = 0;
  std::uint32_t value = 0;
  bool is_float = false;
  std::uint32_t str_start = 0, str_length = 0;
};

// ---- State, one part per concern; each is owned by the file named at it --------------------

// Output (driver.cpp, errors.cpp): the listing file, the error list, the globals handed back.
struct Output {
  FILE* listing_file = nullptr;
  std::string errors;  // UTF-8, at most kErrorBufferBytes
  std::string note;    // English detail of the error, for stderr and the log
  std::vector<Diagnostic> diagnostics;
  int first_error = -1;  // with keep_going: the first numbered error met
  int errors_met = 0;     // with keep_going
  vm::SourceMap source_map;  // while emitting: lines and functions of the code placed
  std::vector<std::string> source_paths;  // code page 932, beside source_map.files
  std::map<int, int> parameter_words;  // with warn_arguments: global function symbol → its parameters' words
  std::map<std::string, std::uint32_t> globals;
  bool keep_errors = true;
};

// Character classes: bits of SourceState::classes. A lead byte of code page 932 counts as
// a name character with its trail byte.
enum CharClass : std::uint8_t {
  kClassSpace = 0x01, kClassDigit = 0x02, kClassHex = 0x04, kClassLower = 0x08, kClassUpper = 0x10,
  kClassNameStart = 0x20, kClassLead = 0x80,
};

// Source input (source.cpp, macros.cpp): the include stack, the line being read, directives
// and the macro expansions in progress.
struct SourceState {
  std::uint8_t classes[256] = {};  // character classes (build_classes)
  std::vector<SourceFrame> frames;  // frames[0] is the main file
  std::string included;  // NUL-separated names of the files opened so far
  char line[kLineBytes + 8] = {};
  const char* rp = line;  // read position: in the line or in a macro text
  int ch = ' ';           // the current character
  MacroFrame macros[kMaxMacroDepth] = {};
  int depth = 0;  // macro expansions in progress
  std::uint64_t macro_chars = 0;  // read from macro texts so far (kMacroTextBudget)
  std::vector<std::vector<int>> macro_bindings;  // per function-like macro: its parameters' entries
  int comment_depth = 0;
  bool directives = true;  // off while a #define reads its continuation lines
  bool in_asm = false;
  int trap_counter = 0;
  int pending_trap = -1;  // the built-in number a #trap gives the next declaration
};

// The symbol table and the text it points into (symbols.cpp).
struct SymbolTable {
  platform::ZeroedArray<Symbol> syms;  // kGlobalSymbols global entries, then kLocalSymbols local ones
  platform::ZeroedArray<char> arena;   // names and literals (kNamePool), then the macro argument area
  std::uint32_t name_position = 0;
  std::uint32_t arg_position = kNamePool;
};

// The lexer (lexer.cpp): the current token, the identifier just read, one token of pushback.
struct LexerState : TokenState {
  char ident[kLineBytes] = {};
  std::size_t ident_length = 0;
  int member_qualifier = 0;  // while reading a member name: its structure's number
  bool have_pushback = false;
  TokenState pushback;
  int brace_depth = 0;  // '{' less '}' lexed so far (each token counted once, when first read)
};

// The tree pool (types.cpp, expressions.cpp): type records from the bottom for the
// whole compilation, expression trees and local types from the top down to the floor.
struct TreePool {
  platform::ZeroedArray<std::int32_t> words;
  int bottom = 1, top = kPoolWords + 1, floor = kPoolWords + 1;
  std::int32_t& operator[](std::int32_t i) { return words[static_cast<std::size_t>(i)]; }
  std::int32_t operator[](std::int32_t i) const { return words[static_cast<std::size_t>(i)]; }
};

// Declarations (declarations.cpp, types.cpp, initialisers.cpp): structure members being
// declared and storage placement.
struct DeclarationState {
  int struct_counter = 0;
  std::uint32_t extern_offset = 0;
  bool initialising_extern = false;  // the object being initialised lies outside the image
  std::int32_t member_record = 0;    // the structure whose members are being declared
  std::int32_t member_size = 0;
  bool member_union = false;
};

// The function being compiled (declarations.cpp starts it, statements.cpp and codegen.cpp
// use it).
struct FunctionState {
  int symbol = -1;
  int index = 0;  // counts functions: labels belong to one
  std::int32_t frame_size = 0;
  std::vector<int> static_locals;
  int return_label = 0;
  bool pending_return = false;  // a return's jump to the epilogue, emitted when code follows
  std::uint32_t enter_operand = 0;  // where the frame size goes once it is known
};

// Statements (statements.cpp): the targets of break and continue, the innermost switch.
struct StatementState {
  int break_label = 0, continue_label = 0;
  bool in_switch = false;
  int switch_reg = 0, test_label = 0, default_label = 0;
};

struct Label {
  bool allocated = false, defined = false;
  std::uint32_t word = 0;  // defined: the address; else the head of the fixup chain
};

// The code buffer (codegen.cpp): code up from the image start, data down from its end, labels.
struct CodeBuffer {
  std::uint32_t image = 0;
  std::uint32_t capacity = 0;
  bool emitting = false;  // false in the measuring pass: nothing is written
  std::uint32_t length = 0;
  std::uint32_t data_size = 0;
  platform::ZeroedArray<Label> labels;
  int label_count = 1;  // next label number
  int string_counter = 0;
  bool reachable = true;
};

// Register slots (codegen.cpp, expression_code.cpp): the accumulator A, the second operand B,
// values waiting.
struct Registers {
  int phys[kSlots] = {0, 1, 2, 3, 4, 5};
  bool in_use[kSlots] = {};
  int slot_a = 0, slot_b = 1;
  std::vector<int> value_stack;  // slots, or -1 for a value pushed on the VM stack
  int result_reg = 0;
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

  [[noreturn]] void fail(Error error) { throw CompileError{static_cast<int>(error)}; }

  // ---- source.cpp
  void build_classes();
  void open_file(std::string_view name, bool main_file);
  void take_utf8_source(SourceFrame& frame);
  void read_line(bool raw = false);
  int next_char();
  void skip_white();
  bool in_class(int c, int classes) const { return (src_.classes[c & 0xFF] & classes) != 0; }
  bool is_ident_start(int c) const { return in_class(c, kClassLead | kClassNameStart); }
  bool is_ident_char(int c) const { return in_class(c, kClassLead | kClassNameStart | kClassDigit); }
  bool is_lead(int c) const { return in_class(c, kClassLead); }
  void read_identifier();
  void include_file(const char* p);
  void listing(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void listing_text(std::string_view text);

  // ---- macros.cpp
  void define_macro(const char* p);
  bool splice();
  void expand_macro(int symbol);

  // ---- symbols.cpp
  bool resolve_identifier();
  int find_global(std::string_view name);
  int find_local(std::string_view name, std::uint32_t hash);
  int insert_global(std::string_view name);
  int qualify(std::string_view name, int number);
  std::string_view symbol_name(int symbol) const;
  const char* arena_text(std::int32_t offset) const { return table_.arena.data() + offset; }
  std::int32_t pool_append(const char* text, std::size_t n);
  int visible(int cur, int glob) const { return table_.syms[cur].kind == kSymNew ? glob : cur; }
  bool global_context() const { return context_ <= kCtxGlobalTypedef; }

  // ---- lexer.cpp
  Code next_token();
  void expect(Code token);
  void unget_token(const TokenState& previous);
  TokenState token_state() const;
  void read_number();
  int literal_char();
  void read_string();

  // ---- types.cpp
  std::int32_t alloc_words(int n);
  void reset_top() { pool_.top = pool_.floor; }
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
  // Type records: {kind, target} for pointers and functions (the result type), {kind, element,
  // count} for arrays, {kind, size (-1 until the body is read), number} for structures.
  std::int32_t target(std::int32_t type) const { return pool_[type + 1]; }
  std::int32_t array_count(std::int32_t type) const { return pool_[type + 2]; }
  std::int32_t struct_size(std::int32_t type) const { return pool_[type + 1]; }
  std::int32_t struct_number(std::int32_t type) const { return pool_[type + 2]; }
  bool is_unsigned(std::int32_t type) const { return type == kULong || type == kUShort || type == kUChar; }
  std::int32_t result_type(std::int32_t a, std::int32_t b);
  void compatible(std::int32_t a, std::int32_t b);
  bool starts_type() const;
  std::int32_t type_specifier();
  std::int32_t structure_specifier();
  Declarator declarator(std::int32_t base);
  void declarator_chain(std::vector<std::array<std::int32_t, 2>>& ops, Declarator& d);
  int parameter_list();  // the parameters' words
  std::int32_t type_name();

  // ---- declarations.cpp
  void declaration();
  void declare_function(int symbol, std::int32_t type, bool is_static);
  void function_definition(const Declarator& d, bool is_static, bool is_extern);
  void variable_definition(const Declarator& d, bool is_extern);

  // ---- initialisers.cpp
  void static_initialiser(std::int32_t type, std::uint32_t address, const std::string& name, std::uint32_t offset);
  void local_initialiser(std::int32_t type, std::int32_t offset, const std::string& name, std::int32_t element_offset);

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
  std::uint32_t code_address() const { return code_.image + code_.length; }
  std::uint32_t place_data(std::uint32_t size);
  void write_bytes(std::uint32_t address, const void* data, std::uint32_t size);
  std::uint32_t place_string(std::int32_t text, std::uint32_t length);
  int new_label();
  void define_label(int label, bool listed = true);
  std::uint32_t label_operand(int label, std::uint32_t operand_offset);
  void jump(int label);
  void conditional_jump(int label, bool when_true);
  void reset_slots();
  void push_value();
  void pop_value();
  void move_to(int reg);
  int rA() const { return regs_.phys[regs_.slot_a]; }
  int rB() const { return regs_.phys[regs_.slot_b]; }
  void swap_ab() { std::swap(regs_.slot_a, regs_.slot_b); }
  void prologue(int symbol);
  void epilogue();
  void builtin_stub(int symbol, int number);
  std::string label_name(int label) const { return "_" + std::to_string(label); }
  std::string function_name(int symbol) const { return std::string(symbol_name(symbol)); }

  // ---- expression_code.cpp
  void compile_expression(std::int32_t n);
  void compile_condition(std::int32_t n, bool sense, int label);
  void gen_value(std::int32_t n);
  void gen_branch(std::int32_t n, bool sense, int label);
  void gen_binary(std::int32_t n, vm::Op op);
  void gen_address(std::int32_t storage);
  void gen_call(std::int32_t n);
  void gen_string(std::int32_t n);

  // ---- errors.cpp
  void append_message(const std::string& utf8);
  void fatal_message(int number);

  // ---- driver.cpp
  void end_of_source();
  void whole_source_message(platform::SystemMessage message, std::string_view name);
  void skip_past_declaration();
  void note_source_line();
  void note_function(int symbol);
  void check_argument_count(std::int32_t callee, int words);

  // The compilation's state (see the structures above).
  Options options_;
  Output out_;
  SourceState src_;
  SymbolTable table_;
  LexerState lex_;
  int nesting_ = 0;             // parser recursion (NestingGuard)
  Context context_ = kCtxTop;   // where the parser is: what a declaration or a name means
  TreePool pool_;
  DeclarationState decl_;
  FunctionState fn_;
  StatementState stmt_;
  CodeBuffer code_;
  Registers regs_;
};

inline NestingGuard::NestingGuard(Compiler& c) : compiler_(c) {
  if (++compiler_.nesting_ > kMaxNesting) compiler_.fail(Error::tree_pool_full);
}
inline NestingGuard::~NestingGuard() { --compiler_.nesting_; }

}  // namespace vorane::compiler::detail
