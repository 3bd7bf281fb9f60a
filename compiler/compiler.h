// compiler — the script compiler: source input and preprocessor, lexer, declarations and
// types, expressions and statements, code generation with the listing, and the driver.
// One compilation turns one source file (code page 932) into a program image in the script
// address space; compilations never overlap.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vm/vm.h"

namespace vorane::compiler {

// ---- driver.cpp: the entry point, the error list, the exported function table -----------

// Reads a whole source file by its script path (code page 932: script directory + name as
// written); nullopt when the file cannot be opened or read.
using SourceReader = std::function<std::optional<std::string>(std::string_view script_path)>;
// Reads through the file layer: plain files, archives and the secondary data root as the
// `FileSystem` setting allows, compressed files expanded.
std::optional<std::string> read_source_file(std::string_view script_path);

struct Options {
  std::string script_directory;  // code page 932, prepended to every file name ("" or ending in '\')
  SourceReader reader;           // empty: read_source_file
  bool listing = false;          // write the listing BASE.txt
  bool echo = false;             // with the listing: the source lines too
  std::string listing_directory; // host directory for the listing ("" = current directory)
  int error_level = 1;           // General.Error: 0 keeps no error list at all
  bool show_errors = true;       // hand the error list to the error reporter (level 1)
  bool keep_going = false;       // after an error, go on at the next declaration (checking only)
  bool warn_arguments = false;   // warn of calls passing fewer words than the prototype names
};

// An error as editors read it, beside the error list.
struct Diagnostic {
  std::string file;          // code page 932, as the compiler opened it
  std::uint32_t line = 0;    // 0: the whole compilation (an undefined function or label)
  std::uint32_t column = 0;  // 1-based, in characters (a double-byte character is one); 0: unknown
  std::string message;       // the system's text, UTF-8
  std::string gloss;         // English
  bool error = true;         // false: a warning, the compilation went on
  std::string excerpt;       // the source line with "■" at the read position, UTF-8; "" when none
};

struct Result {
  bool ok = false;
  int error = -1;                  // the fatal compiler error 0–24, -1 when none
  std::uint32_t code_length = 0;   // bytes
  std::uint32_t data_size = 0;     // bytes of static data and literals
  std::uint32_t extern_size = 0;   // bytes of `extern` variables
  std::uint32_t lines = 0;         // lines of the main file
  std::uint32_t labels = 0;        // internal labels allocated
  std::string messages;            // the error list, UTF-8
  std::string note;                // English, beyond the system's messages: stderr and the log only
  std::vector<Diagnostic> diagnostics;  // the errors, in the order met
  vm::SourceMap source_map;             // the emitting pass's: where the image's code came from
  std::map<std::string, std::uint32_t> globals;  // global variables (code page 932 names) → address
  std::uint32_t image_size() const { return code_length + data_size; }
};

// Compiles `file_name` (code page 932, relative to the script directory). With image 0 and
// capacity 0 it is the measuring pass (nothing written); otherwise code and data go into the
// zero-filled block [image, image + capacity) of the script address space. The extern area
// must exist (vm::init_extern_area) before a program uses `extern` variables.
Result compile(std::string_view file_name, std::uint32_t image, std::uint32_t capacity, const Options& options);

// Measuring pass (unless program_size fixes the size), a module context over an image of
// that size, emitting pass into it. Null on failure (the result says why).
vm::Context* compile_module(std::string_view file_name, const Options& options, std::uint32_t program_size,
                            std::int32_t stack_size, Result* result);

// The run-wide table of functions defined `extern`, through which later compilations call
// code of earlier modules. Emptied when the virtual machine starts.
struct ExportedFunction {
  std::string name;          // at most 31 bytes
  std::int32_t return_type;  // basic type code, -1 when not basic
  std::uint32_t address;     // absolute code address
};
void clear_exported_functions();
const ExportedFunction* find_exported_function(std::string_view name);
std::size_t exported_function_count();

// Message text of compiler error n (0–24), UTF-8.
const char* error_message(int number);

// ---- header.cpp: the script header -----------------------------------------------------
// The record structs (script_records.def), then one #trap directive and prototype per
// built-in in table order, each with its meaning: what `vorane-tool header` prints and
// sdk/vorane.h holds.
std::string script_header();
// The record structs alone, as the header declares them.
std::string script_record_declarations();
struct ScriptRecord {
  std::string_view tag;  // `struct TAG`
  int size;              // bytes
  std::string_view meaning;
};
std::vector<ScriptRecord> script_records();
// Built-in `index` as declared, with named and typed parameters: "int gload(int slot, char
// *file)"; a variadic one ends its list in "...".
std::string builtin_prototype(int index);
// The built-in table's groups, in order: built-ins first .. end - 1.
struct BuiltinGroup {
  std::string_view title;
  std::string_view note;  // may be empty
  int first, end;
};
std::vector<BuiltinGroup> builtin_groups();

}  // namespace vorane::compiler
