// The compiler's entry point: one Compiler per pass, the keywords, the top-level
// declaration loop, the end-of-source checks that link calls into earlier modules through the
// exported function table (exports.cpp), the listing totals, and the measuring and emitting
// passes of a module.
#include <memory>

#include "compiler/internal.h"
#include "files/files.h"
#include "platform/platform.h"

namespace vorane::compiler {
namespace {

// Each spelling is entered by run into the global symbols as a kSymKeyword whose value is this
// code.
struct Keyword {
  const char* name;
  detail::Code code;
};
// "void" carries kKwInt's code, so the symbol table holds the same code for both spellings.
constexpr Keyword kKeywords[] = {
    {"int", detail::kKwInt}, {"void", detail::kKwInt}, {"long", detail::kKwLong}, {"short", detail::kKwShort},
    {"char", detail::kKwChar}, {"float", detail::kKwFloat}, {"signed", detail::kKwSigned},
    {"unsigned", detail::kKwUnsigned}, {"struct", detail::kKwStruct}, {"union", detail::kKwUnion},
    {"static", detail::kKwStatic}, {"extern", detail::kKwExtern}, {"typedef", detail::kKwTypedef},
    {"sizeof", detail::kKwSizeof}, {"goto", detail::kKwGoto}, {"return", detail::kKwReturn},
    {"break", detail::kKwBreak}, {"continue", detail::kKwContinue}, {"if", detail::kKwIf},
    {"else", detail::kKwElse}, {"for", detail::kKwFor}, {"do", detail::kKwDo}, {"while", detail::kKwWhile},
    {"switch", detail::kKwSwitch}, {"case", detail::kKwCase}, {"default", detail::kKwDefault},
};

}  // namespace

// The optional from files::read_whole_file is passed back unchanged.
std::optional<std::string> read_source_file(std::string_view script_path) {
  return files::read_whole_file(script_path);
}

namespace detail {

// An image of 0 makes a measuring pass that emits nothing. A nonzero image is the base address the
// code is written to, with capacity bytes of room. The error text is collected only when
// error_level is nonzero. If any table cannot be allocated, the constructor throws std::bad_alloc
// before any parsing starts.
Compiler::Compiler(const Options& options, std::uint32_t image, std::uint32_t capacity)
    : options_(options) {
  code_.image = image;
  code_.capacity = capacity;
  code_.emitting = image != 0;
  out_.keep_errors = options.error_level != 0;
  // The tables come zeroed from the kernel and cost only the pages a compilation uses.
  if (!table_.arena.assign_zeros(kNamePool + kArgArea) || !table_.syms.assign_zeros(kSymbols) ||
      !pool_.words.assign_zeros(kPoolWords + 2) || !code_.labels.assign_zeros(kLabels))
    throw std::bad_alloc();
  table_.name_position = 1;  // offset 0 is the empty text of unbound macro parameters
}

// Closes the listing that run opened, if the open succeeded.
Compiler::~Compiler() {
  if (out_.listing_file) std::fclose(out_.listing_file);
}

// A message about the whole source (no line of its own), naming a code page 932 name.
void Compiler::whole_source_message(platform::SystemMessage message, std::string_view name) {
  // The name is converted from code page 932 to UTF-8. The diagnostic points at the main file,
  // frames[0], with line and column 0. With no frame open, the path is empty.
  const std::string text = platform::system_message_with(message, platform::cp932_to_utf8_lossy(name));
  out_.diagnostics.push_back({src_.frames.empty() ? std::string() : src_.frames[0].path, 0, 0, text,
                              platform::system_message_gloss(message), true, ""});
  append_message(text + "\n");
}

// After an error, with keep_going: skip to the end of the declaration it was in, the `;` or
// the `}` that closes every brace opened so far, so that the next one is read afresh.
void Compiler::skip_past_declaration() {
  context_ = kCtxTop;  // the end of the source while skipping ends the compilation
  while (lex_.brace_depth > 0 || (lex_.token != kTokSemicolon && lex_.token != kTokRBrace)) next_token();
  lex_.brace_depth = 0;
}

// Runs after the last top-level declaration. First, every global is listed as a .comm of its
// type's size. Next, each function whose label was never defined is resolved from the exported
// table, and pending labels are reported. Only then are the globals' addresses recorded and the
// totals listed.
void Compiler::end_of_source() {
  for (int i = 0; i < kGlobalSymbols; ++i)
    if (table_.syms[i].kind == kSymGlobal) listing(".comm %s, %d\n", arena_text(table_.syms[i].name), type_size(table_.syms[i].type));
  bool failed = false;
  for (int i = 0; i < kGlobalSymbols; ++i) {
    const Symbol& s = table_.syms[i];
    if (s.kind != kSymFunction || code_.labels[static_cast<std::size_t>(s.value)].defined) continue;
    const std::string name(arena_text(s.name));
    if (const ExportedFunction* f = find_exported_function(name)) {
      if (code_.emitting) {
        // Unresolved uses of a label form a chain through the image. The label's word is the
        // offset of the first 4-byte field, each field holds the offset of the next one, and 0
        // ends the chain. The next offset must be read before the field is overwritten with the
        // export's address.
        for (std::uint32_t offset = code_.labels[static_cast<std::size_t>(s.value)].word; offset != 0;) {
          std::uint32_t next;
          std::memcpy(&next, vm::ptr(code_.image + offset), 4);
          std::memcpy(vm::ptr(code_.image + offset), &f->address, 4);
          offset = next;
        }
      }
      // In a measuring pass nothing is patched, but a name found among the exports is still not an
      // error.
      continue;
    }
    whole_source_message(platform::SystemMessage::undefined_function, name);
    failed = true;
  }
  for (int i = 0; i < kGlobalSymbols; ++i) {
    if (table_.syms[i].kind != kSymLabelPending) continue;
    whole_source_message(platform::SystemMessage::undefined_label, arena_text(table_.syms[i].name));
    failed = true;
  }
  // The throw comes only after both loops, so every missing function and label is reported in one
  // run. kReported keeps run from printing a second message.
  if (failed) throw CompileError{CompileError::kReported};
  for (int i = 0; i < kGlobalSymbols; ++i)
    if (table_.syms[i].kind == kSymGlobal) out_.globals[arena_text(table_.syms[i].name)] = static_cast<std::uint32_t>(table_.syms[i].value);
  listing("\n;==================================================\n");
  listing("; Compiled %u lines.\n", src_.frames[0].line - 1);
  listing("; Total internal labels  : %u.\n", static_cast<unsigned>(code_.label_count - 1));
  listing("; Total program size : %u bytes.\n", code_.length);
  listing("; Total data size : %u bytes.\n", code_.data_size);
  listing("; Total external data size : %u bytes.\n\n", decl_.extern_offset);
}

// The listing is named after the source file with its directory and extension removed, then ".txt"
// is added. For example, "src\game.c" gives "game.txt", placed in listing_directory when one is
// given. If fopen fails, listing_file stays null.
Result Compiler::run(std::string_view file_name) {
  Result result;
  if (options_.listing) {
    std::string base(file_name);
    const std::size_t slash = base.find_last_of("\\/");
    if (slash != std::string::npos) base.erase(0, slash + 1);
    const std::size_t dot = base.find_last_of('.');
    if (dot != std::string::npos) base.erase(dot);
    std::string path = platform::cp932_to_utf8_lossy(base) + ".txt";
    if (!options_.listing_directory.empty()) path = options_.listing_directory + "/" + path;
    out_.listing_file = std::fopen(path.c_str(), "wb");
  }
  bool ok = false;
  try {
    try {
      build_classes();
      open_file(file_name, true);
      listing(".file \"%.*s\"\n", static_cast<int>(file_name.size()), file_name.data());
      listing(".text\n\n");
      for (const Keyword& k : kKeywords) {
        const int e = insert_global(k.name);
        table_.syms[e].kind = kSymKeyword;
        table_.syms[e].value = k.code;
      }
      // main is declared in advance as a function returning long with a fresh label. The jump to
      // that label is emitted before any declaration's code, so it reaches main wherever main is
      // later defined.
      const int main_symbol = insert_global("main");
      table_.syms[main_symbol].kind = kSymFunction;
      table_.syms[main_symbol].type = kLong;
      table_.syms[main_symbol].value = new_label();
      reset_slots();
      jump(table_.syms[main_symbol].value);
      read_line();
      next_char();
      for (;;) {
        // The symbols from kGlobalSymbols up are cleared before each top-level declaration, so
        // names entered there do not outlive it.
        for (int i = kGlobalSymbols; i < kSymbols; ++i) table_.syms[i] = Symbol{};
        context_ = kCtxTop;
        // Stray semicolons between declarations are read and ignored.
        do next_token(); while (lex_.token == kTokSemicolon);
        context_ = kCtxGlobalDecl;
        // Without keep_going, the first CompileError leaves the loop for the handlers below.
        if (!options_.keep_going) {
          declaration();
          continue;
        }
        try {
          declaration();
        } catch (const CompileError& e) {
          // Reaching the end of the file between declarations is passed up to end the source
          // normally. Any other error is printed unless it was already reported, and its number is
          // kept if it is the first one. Once kMostErrorsMet errors have been met, the compilation
          // stops.
          if (e.number == static_cast<int>(Error::end_of_file) && context_ == kCtxTop) throw;
          if (e.number != CompileError::kReported) fatal_message(e.number);
          if (out_.first_error < 0 && e.number >= 0) out_.first_error = e.number;
          if (++out_.errors_met >= kMostErrorsMet) throw CompileError{CompileError::kReported};
          skip_past_declaration();
        }
      }
    } catch (const CompileError& e) {
      // The end of the main file between two top-level declarations ends the source.
      if (e.number != static_cast<int>(Error::end_of_file) || context_ != kCtxTop) throw;
    }
    end_of_source();
    // A recovered error leaves ok false even though end_of_source still ran and listed its totals.
    ok = out_.errors_met == 0;
  } catch (const CompileError& e) {
    // Errors marked kReported already have their message. Any other number gets its message now
    // and becomes the result's error.
    if (e.number != CompileError::kReported) {
      fatal_message(e.number);
      result.error = e.number;
    }
  }
  // When no fatal number was set, the result carries the first recovered error's number.
  if (result.error < 0 && out_.first_error >= 0) result.error = out_.first_error;
  result.ok = ok;
  result.diagnostics = std::move(out_.diagnostics);
  if (ok) {
    result.source_map = std::move(out_.source_map);
    result.source_map.code_bytes = code_.length;
  }
  result.code_length = code_.length;
  result.data_size = code_.data_size;
  result.extern_size = decl_.extern_offset;
  // The line count is 0 when no file was opened or no line has been read yet.
  result.lines = src_.frames.empty() || src_.frames[0].line == 0 ? 0 : src_.frames[0].line - 1;
  result.labels = static_cast<std::uint32_t>(code_.label_count - 1);
  result.messages = out_.errors;
  result.note = out_.note;
  if (ok) result.globals = std::move(out_.globals);
  return result;
}

}  // namespace detail

// The Compiler is created and destroyed inside the inner block, so its listing file is closed
// before the messages are shown.
Result compile(std::string_view file_name, std::uint32_t image, std::uint32_t capacity, const Options& options) {
  Result result;
  {
    auto compiler = std::make_unique<detail::Compiler>(options, image, capacity);
    result = compiler->run(file_name);
  }
  if (!result.messages.empty() && options.show_errors && options.error_level != 0)
    platform::report_text(1, result.messages, result.note);
  return result;
}

// When program_size is 0, a measuring compile with image 0 first gives the image size. A context
// of that size is then made, and a second compile writes into its image. If either compile fails,
// or the context cannot be made, the result is nullptr, and r, which is the caller's result or a
// local one, holds the reason.
vm::Context* compile_module(std::string_view file_name, const Options& options, std::uint32_t program_size,
                            std::int32_t stack_size, Result* result) {
  Result local;
  Result& r = result ? *result : local;
  std::uint32_t size = program_size;
  if (size == 0) {
    r = compile(file_name, 0, 0, options);
    if (!r.ok) return nullptr;
    size = r.image_size();
  }
  // Sizes above 0x7FFFFFF0 are refused before the cast to a signed 32-bit size.
  if (size > 0x7FFFFFF0u) return nullptr;
  vm::Context* context = vm::create_module_context(static_cast<std::int32_t>(size), stack_size);
  if (!context) {
    r = Result{};
    r.error = static_cast<int>(detail::Error::out_of_memory);
    r.messages = error_message(r.error);
    return nullptr;
  }
  r = compile(file_name, context->image_base, size, options);
  if (!r.ok) {
    vm::free_context(context);
    return nullptr;
  }
  // The source map goes with the image base of the context being returned.
  vm::attach_source_map(context->image_base, std::move(r.source_map));
  return context;
}

}  // namespace vorane::compiler
