// Declarations: storage classes and declarator lists, functions (prototypes, definitions
// with prototype or K&R parameters, #trap stubs, extern exports), and variables: members,
// typedefs, static and extern storage, frame slots.
#include <string>

#include "compiler/internal.h"
namespace vorane::compiler::detail {

// Declares or redeclares a global function. The symbol's type becomes the function's return type,
// checked against an earlier declaration. It fails for a non-function type, for a symbol at or
// past kGlobalSymbols, or outside the top-level and global-declaration contexts.
void Compiler::declare_function(int symbol, std::int32_t type, bool is_static) {
  if (!is_function(type) || symbol >= kGlobalSymbols || !(context_ == kCtxTop || context_ == kCtxGlobalDecl)) fail(Error::bad_declaration);
  Symbol& s = table_.syms[symbol];
  const std::int32_t ret = target(type);
  if (s.kind == kSymFunction) {
    compatible(s.type, ret);
  } else if (s.kind != kSymNew) {
    fail(Error::bad_declaration);
  }
  s.kind = kSymFunction;
  s.type = ret;
  // Static is only ever set here, so a function stays static once any declaration says so.
  if (is_static) s.is_static = true;
  // A value of 0 means no label yet; it is safe as a marker because define_label rejects label 0.
  if (s.value == 0) s.value = new_label();
}

// Reads storage-class words, the base type and each declarator, and hands each declarator to a
// function definition, a function declaration or a variable definition. A static or typedef word
// changes context_ before the declarators are read.
void Compiler::declaration() {
  bool is_static = false, is_extern = false;
  for (;;) {
    if (lex_.token == kKwStatic) {
      if (context_ == kCtxLocalDecl) context_ = kCtxStaticLocal;
      else if (context_ == kCtxGlobalDecl) is_static = true;
      else fail(Error::bad_declaration);
      next_token();
    } else if (lex_.token == kKwExtern) {
      is_extern = true;
      next_token();
    } else if (lex_.token == kKwTypedef) {
      if (context_ == kCtxGlobalDecl) context_ = kCtxGlobalTypedef;
      else if (context_ == kCtxLocalDecl) context_ = kCtxLocalTypedef;
      else fail(Error::bad_declaration);
      next_token();
    } else {
      break;
    }
  }
  const std::int32_t base = type_specifier();
  // A type with nothing declared, such as a bare struct declaration, ends here. The ';' is left
  // for the caller.
  if (base == kNoType || lex_.token == kTokSemicolon) return;
  bool first = true;
  for (;;) {
    const Declarator d = declarator(base);
    // A pending #trap directive applies only to the first declarator. That declarator becomes a
    // stub that traps with the given number, and the rest of the declaration is not read.
    if (first && src_.pending_trap >= 0) {
      const int number = src_.pending_trap;
      src_.pending_trap = -1;
      declare_function(d.symbol, d.type, is_static);
      builtin_stub(d.symbol, number);
      if (options_.warn_arguments && d.has_params) out_.parameter_words[d.symbol] = d.parameter_words;
      return;
    }
    // A parameter list or a following '{' makes this a definition, which may only be the first
    // declarator.
    if (d.has_params || lex_.token == kTokLBrace) {
      if (!first) fail(Error::bad_declaration);
      function_definition(d, is_static, is_extern);
      return;
    }
    if (is_function(d.type) && context_ == kCtxGlobalDecl) {
      declare_function(d.symbol, d.type, is_static);
    } else {
      variable_definition(d, is_extern);
    }
    if (lex_.token != kTokComma) break;
    next_token();
    first = false;
  }
  // The declaration must end at ';', which stays current for the caller to consume.
  if (lex_.token != kTokSemicolon) fail(Error::bad_declaration);
}

void Compiler::function_definition(const Declarator& d, bool is_static, bool is_extern) {
  if (context_ != kCtxGlobalDecl || !is_function(d.type)) fail(Error::bad_declaration);
  declare_function(d.symbol, d.type, is_static);
  if (options_.warn_arguments && d.has_params) out_.parameter_words[d.symbol] = d.parameter_words;
  Symbol& f = table_.syms[d.symbol];
  const std::int32_t ret = f.type;
  // K&R parameter declarations give the parameters named in the list their types.
  context_ = kCtxKnr;
  // Each K&R parameter declaration ends at ';' and is consumed here, until the body's '{'.
  while (lex_.token != kTokLBrace) {
    declaration();
    if (lex_.token != kTokSemicolon) fail(Error::bad_declaration);
    next_token();
  }
  // Per-function state is reset before prologue, so the frame size and the static-local list start
  // empty for each function.
  ++fn_.index;
  fn_.symbol = d.symbol;
  fn_.frame_size = 0;
  fn_.static_locals.clear();
  note_function(d.symbol);
  prologue(d.symbol);
  // Only the emitting pass registers the export, using the address that prologue just gave the
  // function's label. A name of 32 bytes or more is rejected, and a non-basic return type is
  // recorded as -1.
  if (code_.emitting && is_extern) {
    const std::string name = function_name(d.symbol);
    if (name.size() >= 32) fail(Error::bad_declaration);
    if (!export_function(name, ret < 0 ? ret : -1, code_.labels[static_cast<std::size_t>(f.value)].word)) fail(Error::bad_declaration);
  }
  // The return label is defined by epilogue after the body.
  fn_.return_label = new_label();
  context_ = kCtxStatement;
  next_token();
  while (lex_.token != kTokRBrace) statement();
  epilogue();
  fn_.symbol = -1;
}

// Gives the declared symbol its meaning according to context_: a parameter type, a member, a
// typedef, static or extern storage, or a frame slot.
void Compiler::variable_definition(const Declarator& d, bool is_extern) {
  Symbol& s = table_.syms[d.symbol];
  const std::int32_t type = d.type;
  if (!global_context()) pool_.floor = pool_.top;  // keep the declared type's records
  switch (context_) {
    case kCtxKnr:
      // Locals have negative frame offsets, so an offset of 8 or more with the type still kLong
      // picks out a parameter named in the list that has not yet been typed.
      if (s.kind != kSymLocal || s.value < 8 || s.type != kLong) fail(Error::bad_declaration);
      if (!is_basic(type) && !is_pointer(type)) fail(Error::type_mismatch);
      s.type = type;
      return;
    case kCtxGlobalMember: case kCtxLocalMember: {
      // In a struct, each member sits at the running size: members of sizes 4 and 1 get offsets 0
      // and 4, for a size of 5. In a union every member sits at 0, and the size is the largest
      // member's. A repeat of the same member at the same offset is accepted.
      const std::int32_t offset = decl_.member_union ? 0 : decl_.member_size;
      if (s.kind != kSymNew && !(s.kind == kSymMember && s.value == offset)) fail(Error::bad_declaration);
      const std::int32_t size = type_size(type);
      s.kind = kSymMember;
      s.type = type;
      s.value = offset;
      if (decl_.member_union) decl_.member_size = std::max(decl_.member_size, size);
      else decl_.member_size += size;
      return;
    }
    case kCtxGlobalTypedef: case kCtxLocalTypedef:
      if (s.kind != kSymNew) fail(Error::bad_declaration);
      s.kind = kSymTypedef;
      s.type = type;
      return;
    case kCtxGlobalDecl: case kCtxStaticLocal: {
      if (s.kind != kSymNew) fail(Error::bad_declaration);
      const std::uint32_t size = static_cast<std::uint32_t>(type_size(type));
      std::uint32_t address;
      if (is_extern) {
        // Extern variables take consecutive offsets in the run-wide extern area, which must not be
        // overrun. Other static storage comes from place_data, which takes it downward from the
        // image end.
        if (std::uint64_t{decl_.extern_offset} + size > vm::extern_area_size()) fail(Error::program_area_full);
        address = vm::extern_area() + decl_.extern_offset;
        decl_.extern_offset += size;
      } else {
        address = place_data(size);
      }
      s.kind = kSymGlobal;
      s.type = type;
      s.value = static_cast<std::int32_t>(address);
      // A static local is stored under its name with "." appended and recorded, so that epilogue
      // can list it.
      if (context_ == kCtxStaticLocal) {
        std::string stored(symbol_name(d.symbol));
        stored += ".";
        s.name = pool_append(stored.c_str(), stored.size() + 1);
        fn_.static_locals.push_back(d.symbol);
      }
      if (lex_.token == kTokAssign) {
        const std::string name(arena_text(s.name));
        listing(".global\t%s\n", name.c_str());
        listing("%s:\n", name.c_str());
        // The initialiser is read in statement context, and the declaration's context is restored
        // afterwards.
        const Context saved = context_;
        context_ = kCtxStatement;
        next_token();
        decl_.initialising_extern = is_extern;
        static_initialiser(type, address, name, 0);
        decl_.initialising_extern = false;
        context_ = saved;
      }
      return;
    }
    case kCtxLocalDecl: {
      // Locals must use symbols at or past kGlobalSymbols.
      if (s.kind != kSymNew || d.symbol < kGlobalSymbols) fail(Error::bad_declaration);
      fn_.frame_size += type_size(type);
      s.kind = kSymLocal;
      s.type = type;
      // The frame grows first, then the offset is -20 minus the new size: the first 4-byte local
      // sits at -24, and a second one at -28.
      s.value = -20 - fn_.frame_size;
      if (lex_.token == kTokAssign) {
        const std::string name(symbol_name(d.symbol));
        context_ = kCtxStatement;
        next_token();
        local_initialiser(type, s.value, name, -1);
        context_ = kCtxLocalDecl;
      }
      return;
    }
    default:
      fail(Error::bad_declaration);
  }
}

}  // namespace vorane::compiler::detail
